#include "http/response.h"

#include "core/logger.h"
#include "http/connectionclose.h"
#include "http/stallwatch.h"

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
    // The text changes once a second, and turning the clock into local time
    // is the dear part of a short answer: it is done once per second.
    static qint64 s_iSecond = -1;
    static QString s_sText;
    const qint64 iSecond = QDateTime::currentSecsSinceEpoch();
    if (iSecond != s_iSecond) {
        s_sText = QDateTime::fromSecsSinceEpoch(iSecond).toString(Qt::TextDate);
        s_iSecond = iSecond;
    }
    return s_sText;
}

// Loops that run over every large body, whether or not its log lines are
// written, so they are ones that the compiler vectorizes: no branches.

// True when every unit is below U+0080, so that each unit is one byte.
bool isAscii(QStringView text)
{
    const char16_t *pUnits = text.utf16();
    char16_t iAll = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        iAll |= pUnits[i];
    return iAll < 0x80;
}

// The UTF-8 length of the text: one byte per unit, one more from U+0080 on,
// one more from U+0800 on, and a surrogate pair four bytes in all. The sums
// are 16-bit over blocks short enough that they cannot overflow.
qint64 utf8Size(QStringView text)
{
    constexpr qsizetype kBlock = 16384;
    const char16_t *pUnits = text.utf16();
    qint64 iBytes = text.size();
    for (qsizetype iStart = 0; iStart < text.size(); iStart += kBlock) {
        const qsizetype iEnd = qMin(text.size(), iStart + kBlock);
        quint16 iExtra = 0;
        for (qsizetype i = iStart; i < iEnd; ++i) {
            const char16_t c = pUnits[i];
            iExtra += quint16((c >= 0x80) + (c >= 0x800) - (char16_t(c - 0xD800) < 0x800));
        }
        iBytes += iExtra;
    }
    return iBytes;
}

// The start of the text that takes at most iLimit bytes in UTF-8, as it is
// sent: no character is cut.
QString utf8Head(QStringView text, qsizetype iLimit)
{
    qsizetype iUnits = qMin(text.size(), iLimit);
    if (iUnits > 0 && text.at(iUnits - 1).isHighSurrogate())
        --iUnits;
    const QByteArray head = text.first(iUnits).toUtf8();
    if (head.size() <= iLimit)
        return QString::fromUtf8(head);
    qsizetype iCut = iLimit;
    while (iCut > 0 && (uchar(head.at(iCut)) & 0xC0) == 0x80)
        --iCut;
    return QString::fromUtf8(head.first(iCut));
}

} // namespace

QByteArray Response::header(const QString &sContentType, qint64 iContentLength)
{
    QByteArray header;
    header.reserve(192);
    header += "HTTP/1.1 200 Ok\r\nDate: ";
    header += headerDate().toUtf8();
    header += "\r\nContent-Type: ";
    header += sContentType.toUtf8();
    header += ";charset=UTF-8\r\nContent-Length: ";
    header += QByteArray::number(iContentLength);
    header += "\r\n"
              "Server: QtSocket Web Server \r\n"
              "Connection: close\r\n"
              "\r\n";
    return header;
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

QByteArray Response::missingAnswer()
{
    QByteArray answer;
    answer += "HTTP/1.1 404 Not Found\r\n";
    answer += "Date: " + headerDate().toUtf8() + "\r\n";
    answer += "Content-Length: 0\r\n";
    answer += "Server: QtSocket Web Server \r\n";
    answer += "Connection: close\r\n";
    answer += "\r\n";
    return answer;
}

namespace {

void writeAndClose(QTcpSocket *pSocket, const QByteArray &bytes)
{
    pSocket->write(bytes);
    // What the kernel takes at once is gone; the rest waits in the socket's
    // buffer, which a client that stops reading must not hold for ever.
    pSocket->flush();
    if (pSocket->bytesToWrite() > 0)
        new StallWatch(pSocket);
    ConnectionClose::linger(pSocket);
}

} // namespace

void Response::send(QTcpSocket *pSocket, const QString &sContentType, const QString &sBody)
{
    const QByteArray body = sBody.toUtf8();
    writeAndClose(pSocket, header(sContentType, body.size()) + body);
}

void Response::sendPage(QTcpSocket *pSocket, const QString &sPage)
{
    send(pSocket, QStringLiteral("text/html"), sPage);
}

void Response::sendNotFound(QTcpSocket *pSocket)
{
    sendPage(pSocket, NotFoundPage);
}

void Response::sendMissing(QTcpSocket *pSocket)
{
    writeAndClose(pSocket, missingAnswer());
}

void Response::logBody(const QString &sTitle, const QString &sBody)
{
    Logger::debug(sTitle);
    Logger::debug(kSeparator);
    // A small body is logged whole; of a large one only its start, so that
    // big answers do not copy themselves into the log on every request.
    if (sBody.size() * 3 <= MaxLoggedBodyBytes) {
        Logger::debug(sBody);
    } else {
        const bool bAscii = isAscii(sBody);
        const qint64 iBytes = bAscii ? sBody.size() : utf8Size(sBody);
        if (iBytes <= MaxLoggedBodyBytes) {
            Logger::debug(sBody);
        } else {
            Logger::debug(bAscii ? sBody.left(MaxLoggedBodyBytes) : utf8Head(sBody, MaxLoggedBodyBytes));
            Logger::debug(QStringLiteral("... (%1 bytes)").arg(iBytes));
        }
    }
    Logger::debug(kSeparator);
}
