#include "http/httpserver.h"

#include "core/logger.h"
#include "http/connectionclose.h"
#include "http/hostcheck.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "http/localnetwork.h"
#include "http/requesthead.h"
#include "http/requestline.h"
#include "http/response.h"
#include "http/router.h"
#include "http/stallwatch.h"

#include <QSocketNotifier>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connections taken per report of the listener, so that a flood of new
// connections does not hold up the answers on those already open.
constexpr int kAcceptBatch = 64;

} // namespace

HttpServer::HttpServer(QObject *parent)
    : QTcpServer(parent)
    , m_pRouter(nullptr)
    , m_bAllowRemote(false)
    , m_iMaxConnections(DefaultMaxConnections)
    , m_iMaxPerPeer(DefaultMaxPerPeer)
    , m_iIdleTimeoutMs(DefaultIdleTimeoutMs)
    , m_bRefusing(false)
    , m_pAcceptNotifier(nullptr)
    , m_bAcceptFailing(false)
{
    m_acceptRetry.setSingleShot(true);
    connect(&m_acceptRetry, &QTimer::timeout, this, &HttpServer::retryAccepting);
    connect(&m_idleSweep, &QTimer::timeout, this, &HttpServer::closeIdleConnections);
    m_clock.start();
}

HttpServer::~HttpServer() = default;

bool HttpServer::startServer(quint16 iPort, const Router *pRouter, bool bAllowRemote)
{
    m_pRouter = pRouter;
    m_bAllowRemote = bAllowRemote;
    if (isListening())
        return true;
    if (!listen(QHostAddress::AnyIPv4, iPort)) {
        Logger::error(QStringLiteral("HTTP could not listen on port %1: %2").arg(iPort).arg(errorString()));
        return false;
    }
    // QTcpServer no longer watches the listener: this notifier does.
    pauseAccepting();
    m_pAcceptNotifier = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_pAcceptNotifier, &QSocketNotifier::activated, this, &HttpServer::slotNewConnection);
    return true;
}

void HttpServer::stopServer()
{
    m_pRouter = nullptr;
    delete m_pAcceptNotifier;
    m_pAcceptNotifier = nullptr;
    m_acceptRetry.stop();
    m_bAcceptFailing = false;
    close();
}

void HttpServer::setConnectionLimits(int iTotal, int iPerPeer)
{
    m_iMaxConnections = iTotal;
    m_iMaxPerPeer = iPerPeer;
}

void HttpServer::setLocalNames(const QStringList &localNames)
{
    m_localNames = localNames;
}

void HttpServer::setIdleTimeout(int iMs)
{
    m_iIdleTimeoutMs = iMs;
    if (m_idleSweep.isActive())
        m_idleSweep.start(qBound(10, m_iIdleTimeoutMs / 10, 1000));
}

void HttpServer::slotNewConnection()
{
    for (int i = 0; i < kAcceptBatch && m_pAcceptNotifier; ++i) {
        const int iDescriptor = ::accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (iDescriptor >= 0) {
            if (m_bAcceptFailing) {
                m_bAcceptFailing = false;
                Logger::info(QStringLiteral("HTTP accepting connections again"));
            }
            serve(iDescriptor);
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

void HttpServer::serve(int iDescriptor)
{
    auto *pSocket = new QTcpSocket(this);
    if (!pSocket->setSocketDescriptor(iDescriptor)) {
        ::close(iDescriptor);
        delete pSocket;
        return;
    }
    const QHostAddress peer = pSocket->peerAddress();
    const QString sPeer = peer.toString();
    if (!m_bAllowRemote && !LocalNetwork::contains(peer)) {
        Logger::info(QStringLiteral("HTTP refused connection from %1: not on the local network (allowRemote is off)")
                         .arg(sPeer));
        pSocket->abort();
        delete pSocket;
        return;
    }
    if (!admit(peer, sPeer)) {
        pSocket->abort();
        delete pSocket;
        return;
    }
    const qint64 iNow = m_clock.elapsed();
    m_connections.insert(pSocket, Connection{peer, sPeer, QByteArray(), iNow, iNow, true, 0});
    ++m_hPeerCounts[peer];
    // Qt reads no more than this ahead of what the server has taken.
    pSocket->setReadBufferSize(RequestLine::MaxBytes);
    Logger::debug(QStringLiteral("HTTP new connection from %1").arg(sPeer));
    connect(pSocket, &QTcpSocket::readyRead, this, &HttpServer::slotReadClient);
    connect(pSocket, &QTcpSocket::disconnected, this, &HttpServer::slotDiscardClient);
    if (!m_idleSweep.isActive())
        m_idleSweep.start(qBound(10, m_iIdleTimeoutMs / 10, 1000));
}

bool HttpServer::admit(const QHostAddress &peer, const QString &sPeer)
{
    const int iFromPeer = m_hPeerCounts.value(peer);
    if (iFromPeer < m_iMaxPerPeer && (m_connections.size() < m_iMaxConnections || makeRoomFor(peer, sPeer))) {
        m_bRefusing = false;
        return true;
    }
    // Once per burst of refusals, not per connection.
    if (!m_bRefusing) {
        m_bRefusing = true;
        Logger::info(QStringLiteral("HTTP connection limit reached (%1 open, %2 from %3): new connections are closed")
                         .arg(m_connections.size())
                         .arg(iFromPeer)
                         .arg(sPeer));
    }
    return false;
}

bool HttpServer::makeRoomFor(const QHostAddress &peer, const QString &sPeer)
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
    QTcpSocket *pVictim = oldestIdleOf(crowded);
    if (!pVictim)
        return false;
    Logger::debug(QStringLiteral("HTTP connection from %1 closed to make room for %2")
                      .arg(crowded.toString(), sPeer));
    drop(pVictim);
    return m_connections.size() < m_iMaxConnections;
}

QTcpSocket *HttpServer::oldestIdleOf(const QHostAddress &peer) const
{
    // Still reading its request first, then waiting for its answer (a
    // playlist that is not there yet); never one that is being sent an
    // answer or a segment, or that is ending after its answer.
    QTcpSocket *pReading = nullptr;
    QTcpSocket *pWaiting = nullptr;
    qint64 iReadingSince = 0;
    qint64 iWaitingSince = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->peer != peer)
            continue;
        if (it->bWaiting) {
            if (!pReading || it->iAcceptedMs < iReadingSince) {
                pReading = it.key();
                iReadingSince = it->iAcceptedMs;
            }
        } else if (!it.key()->findChild<StallWatch *>() && !it.key()->findChild<ConnectionClose *>()) {
            if (!pWaiting || it->iAcceptedMs < iWaitingSince) {
                pWaiting = it.key();
                iWaitingSince = it->iAcceptedMs;
            }
        }
    }
    return pReading ? pReading : pWaiting;
}

void HttpServer::drop(QTcpSocket *pSocket)
{
    ConnectionClose::reset(pSocket);
    // The reset reports the disconnection, which discards the connection;
    // one that had already lost its socket is discarded here.
    discard(pSocket);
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

void HttpServer::slotReadClient()
{
    auto *pSocket = qobject_cast<QTcpSocket *>(sender());
    if (!pSocket || !pSocket->isReadable())
        return;
    const auto it = m_connections.find(pSocket);
    if (it == m_connections.end() || !it->bWaiting)
        return;
    Connection &connection = *it;
    connection.iLastByteMs = m_clock.elapsed();
    // Emptying the socket's buffer lets it read on from the kernel.
    connection.pending += pSocket->readAll();

    // One request per connection: its line, then its head and body. The
    // connection may be gone once an answer has started, so nothing touches
    // it after.
    qint64 iLineBytes = 0;
    const RequestLine::Status status = RequestLine::scan(connection.pending, &iLineBytes);
    if (status == RequestLine::Status::Incomplete)
        return;
    if (status == RequestLine::Status::TooLong) {
        Logger::error(QStringLiteral("HTTP request line too long from %1").arg(connection.sPeer));
        stopReading(&connection);
        Response::sendNotFound(pSocket);
        return;
    }
    const QStringList parts = RequestLine::split(QByteArrayView(connection.pending).first(iLineBytes));
    if (parts.size() < 2) {
        stopReading(&connection);
        Response::sendNotFound(pSocket);
        return;
    }
    const bool bWhole = RequestHead::readsWhole(parts.at(1));
    const bool bGet = parts.at(0) == QLatin1String("GET");
    if (bGet && !bWhole && connection.pending.size() == iLineBytes) {
        // The line alone, as a phone may send it: answered at once. A
        // browser writes its head with the line, so it always has one.
        stopReading(&connection);
        const HttpRequest request(parts.at(0), parts.at(1));
        Logger::info(QStringLiteral("HTTP request %1").arg(Logger::clientText(request.path())));
        dispatch(request, pSocket);
        return;
    }
    // The head, and a body of known length, under the same idle timeout as
    // a request line.
    RequestHead head;
    const RequestHead::Status headStatus = head.read(connection.pending, &connection.iHeadSearched);
    if (headStatus == RequestHead::Status::Incomplete)
        return;
    stopReading(&connection);
    if (!bGet && !bWhole) {
        // Another method gets no answer, and its bytes are no new request.
        Logger::debug(QStringLiteral("HTTP no answer to %1 from %2")
                          .arg(Logger::clientText(parts.at(0)), connection.sPeer));
        ConnectionClose::linger(pSocket);
        return;
    }
    const HttpRequest request(parts.at(0), parts.at(1), head.fields(), head.body());
    if (bWhole)
        Logger::info(QStringLiteral("HTTP request %1 %2").arg(Logger::clientText(request.method()),
                                                              Logger::clientText(request.path())));
    else
        Logger::info(QStringLiteral("HTTP request %1").arg(Logger::clientText(request.path())));
    if (headStatus != RequestHead::Status::Complete) {
        answerHeadError(pSocket, headStatus);
        return;
    }
    // The JSON API checks its Host itself, more strictly.
    if (!bWhole && request.hasField("host") && !request.field("host").isEmpty()
        && !HostCheck::isAllowedForPhones(request.field("host"), m_localNames)) {
        Logger::error(QStringLiteral("HTTP refused host %1")
                          .arg(Logger::clientText(QString::fromLatin1(request.field("host")))));
        HttpAnswer::sendError(pSocket, 403, QStringLiteral("Host not allowed"));
        return;
    }
    dispatch(request, pSocket);
}

void HttpServer::stopReading(Connection *pConnection)
{
    pConnection->bWaiting = false;
    pConnection->pending.clear();
    pConnection->pending.squeeze();
}

void HttpServer::answerHeadError(QTcpSocket *pSocket, RequestHead::Status status)
{
    switch (status) {
    case RequestHead::Status::HeadTooLarge:
        HttpAnswer::sendError(pSocket, 431, QStringLiteral("Request head too large"));
        return;
    case RequestHead::Status::Malformed:
        HttpAnswer::sendError(pSocket, 400, QStringLiteral("Malformed request head"));
        return;
    case RequestHead::Status::LengthRequired:
        HttpAnswer::sendError(pSocket, 411, QStringLiteral("A body needs a Content-Length"));
        return;
    case RequestHead::Status::BodyTooLarge:
        HttpAnswer::sendError(pSocket, 413, QStringLiteral("Body too large"));
        return;
    case RequestHead::Status::Incomplete:
    case RequestHead::Status::Complete:
        break;
    }
    ConnectionClose::linger(pSocket);
}

void HttpServer::dispatch(const HttpRequest &request, QTcpSocket *pSocket)
{
    // A request on a connection accepted before the service stopped must
    // not reach the released endpoints.
    if (!m_pRouter) {
        Response::sendNotFound(pSocket);
        return;
    }
    m_pRouter->dispatch(request, pSocket);
}

void HttpServer::slotDiscardClient()
{
    if (auto *pSocket = qobject_cast<QTcpSocket *>(sender()))
        discard(pSocket);
}

void HttpServer::discard(QTcpSocket *pSocket)
{
    const auto it = m_connections.find(pSocket);
    if (it == m_connections.end())
        return;
    Logger::debug(QStringLiteral("HTTP discard connection from %1").arg(it->sPeer));
    const auto count = m_hPeerCounts.find(it->peer);
    if (count != m_hPeerCounts.end() && --count.value() <= 0)
        m_hPeerCounts.erase(count);
    m_connections.erase(it);
    pSocket->close();
    pSocket->deleteLater();
    // A descriptor came free.
    retryAccepting();
}

void HttpServer::closeIdleConnections()
{
    if (m_connections.isEmpty()) {
        m_idleSweep.stop();
        return;
    }
    const qint64 iNow = m_clock.elapsed();
    QList<QTcpSocket *> idle;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->bWaiting && iNow - it->iLastByteMs >= m_iIdleTimeoutMs)
            idle << it.key();
    }
    for (QTcpSocket *pSocket : idle) {
        Logger::debug(QStringLiteral("HTTP idle connection closed from %1").arg(m_connections.value(pSocket).sPeer));
        drop(pSocket);
    }
}
