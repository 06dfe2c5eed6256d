#include "http/response.h"

#include "core/logger.h"

#include <QDateTime>
#include <QTcpSocket>

const QString Response::NotFoundPage = QStringLiteral("<h1>Error 404 </h1>\n");

const QString Response::TestPage = QStringLiteral(
    "<html xmlns='http://www.w3.org/1999/xhtml'>"
    "<head><meta http-equiv='Content-Type' content='text/html; charset=UTF-8' /><title>Reelbeam</title></head>"
    "<body><h2>This is the Reelbeam</h2>"
    "<p>For more information, <a href='http://www.brindlewick.example/reelbeam/'>Click Here</a> </p></body></html>");

namespace {

const QString kSeparator = QStringLiteral("---------------");

QString headerDate()
{
    return QDateTime::currentDateTime().toString(Qt::TextDate);
}

} // namespace

QString Response::header(const QString &sContentType)
{
    QString sHeader;
    sHeader += QStringLiteral("HTTP/1.1 200 Ok\r\n");
    sHeader += QStringLiteral("Date: %1\r\n").arg(headerDate());
    sHeader += QStringLiteral("Content-Type: %1;charset=UTF-8\r\n").arg(sContentType);
    sHeader += QStringLiteral("Server: QtSocket Web Server \r\n");
    sHeader += QStringLiteral("Keep-Alive: timeout=20, max=400\r\n");
    sHeader += QStringLiteral("Connection: Keep-Alive\r\n");
    sHeader += QStringLiteral("\r\n");
    return sHeader;
}

QByteArray Response::segmentHeader(qint64 iContentLength)
{
    QByteArray header;
    header += "HTTP/1.1 200 Ok\r\n";
    header += "Date: " + headerDate().toUtf8() + "\r\n";
    header += "Content-Type: video/mp2t\r\n";
    header += "Content-Length: " + QByteArray::number(iContentLength) + "\r\n";
    header += "Server: QtSocket Web Server \r\n";
    header += "Connection: close\r\n";
    header += "\r\n";
    return header;
}

void Response::send(QTcpSocket *pSocket, const QString &sText)
{
    pSocket->write(sText.toUtf8());
    pSocket->close();
}

void Response::sendPage(QTcpSocket *pSocket, const QString &sPage)
{
    send(pSocket, header(QStringLiteral("text/html")) + sPage);
}

void Response::sendNotFound(QTcpSocket *pSocket)
{
    sendPage(pSocket, NotFoundPage);
}

void Response::logBody(const QString &sTitle, const QString &sBody)
{
    Logger::debug(sTitle);
    Logger::debug(kSeparator);
    Logger::debug(sBody);
    Logger::debug(kSeparator);
}
