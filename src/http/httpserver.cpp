#include "http/httpserver.h"

#include "core/logger.h"
#include "http/httprequest.h"
#include "http/localnetwork.h"
#include "http/requestline.h"
#include "http/response.h"
#include "http/router.h"

#include <QTcpSocket>

namespace {

QString peerText(const QTcpSocket *pSocket)
{
    return pSocket->peerAddress().toString();
}

} // namespace

HttpServer::HttpServer(QObject *parent)
    : QTcpServer(parent)
    , m_pRouter(nullptr)
    , m_bAllowRemote(false)
{
    connect(this, &QTcpServer::newConnection, this, &HttpServer::slotNewConnection);
}

HttpServer::~HttpServer() = default;

bool HttpServer::startServer(quint16 iPort, const Router *pRouter, bool bAllowRemote)
{
    m_pRouter = pRouter;
    m_bAllowRemote = bAllowRemote;
    if (isListening())
        return true;
    if (listen(QHostAddress::AnyIPv4, iPort))
        return true;
    Logger::error(QStringLiteral("HTTP could not listen on port %1: %2").arg(iPort).arg(errorString()));
    return false;
}

void HttpServer::stopServer()
{
    m_pRouter = nullptr;
    close();
}

void HttpServer::slotNewConnection()
{
    QTcpSocket *pSocket = nextPendingConnection();
    if (!pSocket)
        return;
    if (!m_bAllowRemote && !LocalNetwork::contains(pSocket->peerAddress())) {
        Logger::info(QStringLiteral("HTTP refused connection from %1: not on the local network (allowRemote is off)")
                         .arg(peerText(pSocket)));
        pSocket->abort();
        pSocket->deleteLater();
        return;
    }
    Logger::debug(QStringLiteral("HTTP new connection from %1").arg(peerText(pSocket)));
    connect(pSocket, &QTcpSocket::readyRead, this, &HttpServer::slotReadClient);
    connect(pSocket, &QTcpSocket::disconnected, this, &HttpServer::slotDiscardClient);
}

void HttpServer::slotReadClient()
{
    auto *pSocket = qobject_cast<QTcpSocket *>(sender());
    if (!pSocket || !pSocket->isReadable())
        return;

    qint64 iLineBytes = 0;
    switch (RequestLine::scan(pSocket->peek(RequestLine::MaxBytes), &iLineBytes)) {
    case RequestLine::Status::Incomplete:
        return;
    case RequestLine::Status::TooLong:
        Logger::error(QStringLiteral("HTTP request line too long from %1").arg(peerText(pSocket)));
        Response::sendNotFound(pSocket);
        return;
    case RequestLine::Status::Complete:
        break;
    }

    // One line per call; lines behind it wait for the next arrival of data.
    const QStringList parts = RequestLine::split(pSocket->read(iLineBytes));
    if (parts.size() < 2) {
        Response::sendNotFound(pSocket);
        return;
    }
    if (parts.at(0) != QLatin1String("GET"))
        return;

    const HttpRequest request(parts.at(0), parts.at(1));
    Logger::info(QStringLiteral("HTTP request %1").arg(Logger::clientText(request.path())));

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
    auto *pSocket = qobject_cast<QTcpSocket *>(sender());
    if (!pSocket)
        return;
    Logger::debug(QStringLiteral("HTTP discard connection from %1").arg(peerText(pSocket)));
    pSocket->close();
    pSocket->deleteLater();
}
