#include "api/apiresponse.h"

#include <QDateTime>
#include <QLocale>
#include <QTcpSocket>

namespace {

QByteArray reasonPhrase(int iStatus)
{
    switch (iStatus) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    default: return "Error";
    }
}

} // namespace

QByteArray ApiResponse::header(int iStatus, qint64 iContentLength)
{
    // An HTTP date, in English whatever the system's language.
    const QString sDate = QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    QByteArray header;
    header += "HTTP/1.1 " + QByteArray::number(iStatus) + ' ' + reasonPhrase(iStatus) + "\r\n";
    header += "Date: " + sDate.toLatin1() + "\r\n";
    header += "Content-Type: application/json\r\n";
    header += "Content-Length: " + QByteArray::number(iContentLength) + "\r\n";
    header += "Cache-Control: no-store\r\n";
    header += "Connection: close\r\n";
    header += "\r\n";
    return header;
}

void ApiResponse::sendJson(QTcpSocket *pSocket, const QByteArray &json, int iStatus)
{
    pSocket->write(header(iStatus, json.size()) + json);
    pSocket->close();
}
