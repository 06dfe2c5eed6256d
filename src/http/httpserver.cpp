#include "http/httpserver.h"

#include "core/logger.h"
#include "http/httpanswer.h"
#include "http/httpconnection.h"
#include "http/httprequest.h"
#include "http/localnetwork.h"
#include "http/routetable.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connections taken per report of the listener, so that a flood of new
// connections does not hold up the answers on those already open.
constexpr int kAcceptBatch = 64;

} // namespace

HttpServer::HttpServer(QObject *parent)
    : QTcpServer(parent)
    , m_pRoutes(nullptr)
    , m_bRefusing(false)
    , m_pAcceptNotifier(nullptr)
    , m_bAcceptFailing(false)
{
    // A client that is gone makes a write fail with EPIPE rather than end
    // the program (sendfile has no MSG_NOSIGNAL).
    std::signal(SIGPIPE, SIG_IGN);
    m_acceptRetry.setSingleShot(true);
    connect(&m_acceptRetry, &QTimer::timeout, this, &HttpServer::retryAccepting);
    connect(&m_idleSweep, &QTimer::timeout, this, &HttpServer::closeIdleConnections);
}

HttpServer::~HttpServer()
{
    // Before the poll that watches them.
    const QSet<HttpConnection *> connections = m_connections;
    m_connections.clear();
    for (HttpConnection *pConnection : connections) {
        disconnect(pConnection, nullptr, this, nullptr);
        delete pConnection;
    }
}

bool HttpServer::startServer(quint16 iPort, const RouteTable *pRoutes, const HttpSettings &settings)
{
    m_pRoutes = pRoutes;
    m_settings = settings;
    if (isListening())
        return true;
    if (!listen(QHostAddress::AnyIPv4, iPort)) {
        Logger::error(QStringLiteral("HTTP could not listen on port %1: %2").arg(iPort).arg(errorString()));
        return false;
    }
    // QTcpServer no longer watches the listener: this notifier does.
    pauseAccepting();
    m_pAcceptNotifier = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_pAcceptNotifier, &QSocketNotifier::activated, this, &HttpServer::acceptConnections);
    return true;
}

void HttpServer::stopServer()
{
    m_pRoutes = nullptr;
    delete m_pAcceptNotifier;
    m_pAcceptNotifier = nullptr;
    m_acceptRetry.stop();
    m_bAcceptFailing = false;
    close();
}

void HttpServer::acceptConnections()
{
    for (int i = 0; i < kAcceptBatch && m_pAcceptNotifier; ++i) {
        sockaddr_in address{};
        socklen_t iLength = sizeof address;
        const int iDescriptor = ::accept4(int(socketDescriptor()), reinterpret_cast<sockaddr *>(&address), &iLength,
                                          SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (iDescriptor >= 0) {
            if (m_bAcceptFailing) {
                m_bAcceptFailing = false;
                Logger::info(QStringLiteral("HTTP accepting connections again"));
            }
            serve(iDescriptor, QHostAddress(reinterpret_cast<const sockaddr *>(&address)));
            continue;
        }
        switch (errno) {
        case EAGAIN:
            return;
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            // The client left before it was taken; the next one may be there.
            continue;
        default:
            // No descriptor (or no memory) for the connection: the listener
            // stays readable while it cannot be taken.
            pauseAfterAcceptFailure(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
    }
}

void HttpServer::serve(int iDescriptor, const QHostAddress &peer)
{
    if (!m_settings.bAllowRemote && !LocalNetwork::contains(peer)) {
        Logger::info(QStringLiteral("HTTP refused connection from %1: not on the local network (allowRemote is off)")
                         .arg(peer.toString()));
        ::close(iDescriptor);
        return;
    }
    if (!admit(peer)) {
        ::close(iDescriptor);
        return;
    }
    auto *pConnection = new HttpConnection(
        iDescriptor, peer, m_settings, [this](const HttpRequest &request) { return answer(request); }, &m_poll, this);
    m_connections.insert(pConnection);
    ++m_hPeerCounts[peer];
    if (Logger::writes(0))
        Logger::debug(QStringLiteral("HTTP new connection from %1").arg(peer.toString()));
    connect(pConnection, &HttpConnection::closed, this, &HttpServer::discard);
    pConnection->start();
    if (!m_idleSweep.isActive())
        m_idleSweep.start(qBound(10, qMin(m_settings.iIdleTimeoutMs / 10, m_settings.iTimeoutCheckMs), 1000));
}

HttpAnswer HttpServer::answer(const HttpRequest &request) const
{
    // A request on a connection accepted before the service stopped must
    // not reach the released endpoints.
    if (!m_pRoutes)
        return HttpAnswer::notFoundPage();
    return m_pRoutes->answer(request);
}

bool HttpServer::admit(const QHostAddress &peer)
{
    const int iFromPeer = m_hPeerCounts.value(peer);
    if (iFromPeer < m_settings.iMaxPerPeer
        && (m_connections.size() < m_settings.iMaxConnections || makeRoomFor(peer))) {
        m_bRefusing = false;
        return true;
    }
    // Once per burst of refusals, not per connection.
    if (!m_bRefusing) {
        m_bRefusing = true;
        Logger::info(QStringLiteral("HTTP connection limit reached (%1 open, %2 from %3): new connections are closed")
                         .arg(m_connections.size())
                         .arg(iFromPeer)
                         .arg(peer.toString()));
    }
    return false;
}

bool HttpServer::makeRoomFor(const QHostAddress &peer)
{
    // The address that holds the most connections gives one up, as long as
    // it holds more than the newcomer's address would.
    QHostAddress crowded;
    int iMost = 0;
    for (auto it = m_hPeerCounts.cbegin(); it != m_hPeerCounts.cend(); ++it) {
        if (it.value() > iMost) {
            iMost = it.value();
            crowded = it.key();
        }
    }
    if (crowded == peer || iMost <= m_hPeerCounts.value(peer) + 1)
        return false;
    HttpConnection *pVictim = oldestIdleOf(crowded);
    if (!pVictim)
        return false;
    Logger::debug(QStringLiteral("HTTP connection from %1 closed to make room for %2")
                      .arg(crowded.toString(), peer.toString()));
    pVictim->drop();
    return m_connections.size() < m_settings.iMaxConnections;
}

HttpConnection *HttpServer::oldestIdleOf(const QHostAddress &peer) const
{
    // Still reading its request first, then waiting for its answer (a
    // playlist that is not there yet); never one that is being sent an
    // answer or a segment, or that is ending after its answer.
    HttpConnection *pReading = nullptr;
    HttpConnection *pWaiting = nullptr;
    for (HttpConnection *pConnection : m_connections) {
        if (pConnection->peer() != peer)
            continue;
        if (pConnection->state() == HttpConnection::State::Reading) {
            if (!pReading || pConnection->age() > pReading->age())
                pReading = pConnection;
        } else if (pConnection->state() == HttpConnection::State::Waiting) {
            if (!pWaiting || pConnection->age() > pWaiting->age())
                pWaiting = pConnection;
        }
    }
    return pReading ? pReading : pWaiting;
}

void HttpServer::pauseAfterAcceptFailure(const QString &sReason)
{
    m_pAcceptNotifier->setEnabled(false);
    m_acceptRetry.start(AcceptRetryMs);
    if (!m_bAcceptFailing) {
        m_bAcceptFailing = true;
        Logger::error(QStringLiteral("HTTP cannot accept connections: %1").arg(sReason));
    }
}

void HttpServer::retryAccepting()
{
    if (!m_pAcceptNotifier || m_pAcceptNotifier->isEnabled())
        return;
    m_acceptRetry.stop();
    m_pAcceptNotifier->setEnabled(true);
}

void HttpServer::discard(HttpConnection *pConnection)
{
    if (!m_connections.remove(pConnection))
        return;
    if (Logger::writes(0))
        Logger::debug(QStringLiteral("HTTP discard connection from %1").arg(pConnection->peer().toString()));
    const auto count = m_hPeerCounts.find(pConnection->peer());
    if (count != m_hPeerCounts.end() && --count.value() <= 0)
        m_hPeerCounts.erase(count);
    // A descriptor came free.
    retryAccepting();
}

void HttpServer::closeIdleConnections()
{
    if (m_connections.isEmpty()) {
        m_idleSweep.stop();
        return;
    }
    QList<HttpConnection *> idle;
    for (HttpConnection *pConnection : std::as_const(m_connections)) {
        if (pConnection->state() == HttpConnection::State::Reading
            && pConnection->idleTime() >= m_settings.iIdleTimeoutMs)
            idle << pConnection;
    }
    for (HttpConnection *pConnection : std::as_const(idle)) {
        Logger::debug(QStringLiteral("HTTP idle connection closed from %1").arg(pConnection->peer().toString()));
        pConnection->drop();
    }
}
