#include "http/httpserver.h"

#include "core/logger.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "http/localnetwork.h"
#include "http/requesthead.h"
#include "http/requestline.h"
#include "http/response.h"
#include "http/router.h"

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
    m_connections.insert(pSocket, Connection{peer, sPeer, QByteArray(), m_clock.elapsed(), true, 0});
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
    if (m_connections.size() < m_iMaxConnections && iFromPeer < m_iMaxPerPeer) {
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

    // Every complete line, not one per arrival of data. The connection may
    // be gone once an answer has started, so nothing touches it after.
    qsizetype iTaken = 0;
    for (;;) {
        const QByteArrayView rest = QByteArrayView(connection.pending).sliced(iTaken);
        qint64 iLineBytes = 0;
        const RequestLine::Status status = RequestLine::scan(rest, &iLineBytes);
        if (status == RequestLine::Status::Incomplete)
            break;
        if (status == RequestLine::Status::TooLong) {
            Logger::error(QStringLiteral("HTTP request line too long from %1").arg(connection.sPeer));
            connection.bWaiting = false;
            connection.pending.clear();
            Response::sendNotFound(pSocket);
            return;
        }
        const QStringList parts = RequestLine::split(rest.first(iLineBytes));
        if (parts.size() >= 2 && RequestHead::readsWhole(parts.at(1))) {
            // The JSON API reads the whole head, and a body of known length,
            // under the same idle timeout as a request line.
            RequestHead head;
            const RequestHead::Status headStatus = head.read(rest, &connection.iHeadSearched);
            if (headStatus == RequestHead::Status::Incomplete)
                break;
            connection.bWaiting = false;
            connection.pending.clear();
            const HttpRequest request(parts.at(0), parts.at(1), head.fields(), head.body());
            Logger::info(QStringLiteral("HTTP request %1 %2").arg(Logger::clientText(request.method()),
                                                                  Logger::clientText(request.path())));
            answerWhole(pSocket, headStatus, request);
            return;
        }
        iTaken += iLineBytes;
        // Another method gets no answer; the next line may be a request.
        if (parts.size() >= 2 && parts.at(0) != QLatin1String("GET"))
            continue;

        connection.bWaiting = false;
        connection.pending.clear();
        if (parts.size() < 2) {
            Response::sendNotFound(pSocket);
            return;
        }
        const HttpRequest request(parts.at(0), parts.at(1));
        Logger::info(QStringLiteral("HTTP request %1").arg(Logger::clientText(request.path())));
        dispatch(request, pSocket);
        return;
    }
    connection.pending.remove(0, iTaken);
    if (iTaken > 0)
        connection.iHeadSearched = 0;
}

void HttpServer::answerWhole(QTcpSocket *pSocket, RequestHead::Status status, const HttpRequest &request)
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
    dispatch(request, pSocket);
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
        pSocket->abort();
        // abort() reports the disconnection, which discards the connection;
        // one that had already lost its socket is discarded here.
        discard(pSocket);
    }
}
