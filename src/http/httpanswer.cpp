#include "http/httpanswer.h"

#include "http/connectionclose.h"
#include "http/stallwatch.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTcpSocket>

QByteArray HttpAnswer::reasonPhrase(int iStatus)
{
    // [rfc9110] 15. Status Codes
    switch (iStatus) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return "Error";
    }
}

QByteArray HttpAnswer::header(int iStatus, const QByteArray &contentType, qint64 iContentLength,
                              const Fields &extraFields)
{
    // An HTTP date, in English whatever the system's language.
    const QString sDate
        = QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    QByteArray header;
    header += "HTTP/1.1 " + QByteArray::number(iStatus) + ' ' + reasonPhrase(iStatus) + "\r\n";
    header += "Date: " + sDate.toLatin1() + "\r\n";
    header += "Content-Type: " + contentType + "\r\n";
    header += "Content-Length: " + QByteArray::number(iContentLength) + "\r\n";
    for (const auto &field : extraFields)
        header += field.first + ": " + field.second + "\r\n";
    // A browser takes the body for what the type says, never for script
    // or a page of its own guessing.
    header += "X-Content-Type-Options: nosniff\r\n";
    header += "Connection: close\r\n";
    header += "\r\n";
    return header;
}

void HttpAnswer::send(QTcpSocket *pSocket, int iStatus, const QByteArray &contentType, const QByteArray &body,
                      const Fields &extraFields)
{
    pSocket->write(header(iStatus, contentType, body.size(), extraFields) + body);
    // What the kernel takes at once is gone; the rest waits in the socket's
    // buffer, which a client that stops reading must not hold for ever.
    pSocket->flush();
    if (pSocket->bytesToWrite() > 0)
        new StallWatch(pSocket);
    ConnectionClose::linger(pSocket);
}

void HttpAnswer::sendError(QTcpSocket *pSocket, int iStatus, const QString &sReason, const Fields &extraFields)
{
    const QByteArray body
        = QJsonDocument(QJsonObject{{QStringLiteral("errorMessage"), sReason}}).toJson(QJsonDocument::Compact);
    send(pSocket, iStatus, "application/json", body, extraFields + Fields{{"Cache-Control", "no-store"}});
}
