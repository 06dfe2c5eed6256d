#ifndef RESPONSE_H
#define RESPONSE_H

#include <QByteArray>
#include <QString>

class QTcpSocket;

// What every answer is made of: the headers, the fixed pages, and the
// debug log of a body.
class Response
{
public:
    // The header of every answer but a segment's, for a body of the given
    // length in bytes. Each answer is the connection's last: the header says
    // so, and its length tells where the body ends ([rfc9112] 6.3).
    static QByteArray header(const QString &sContentType, qint64 iContentLength);
    // The header sent before a segment's bytes.
    static QByteArray segmentHeader(qint64 iContentLength);
    // The whole answer for a segment that is not there (yet): a real 404
    // with an empty body, so that a player tries again later.
    static QByteArray missingAnswer();

    // Writes the header for the content type and the body as UTF-8, and
    // closes the connection once the socket has sent what it holds
    // (ConnectionClose::linger). A client that takes no byte of it for
    // StallWatch::timeout() is dropped.
    static void send(QTcpSocket *pSocket, const QString &sContentType, const QString &sBody);
    // A text/html header followed by the page.
    static void sendPage(QTcpSocket *pSocket, const QString &sPage);
    static void sendNotFound(QTcpSocket *pSocket);
    // missingAnswer(), then the connection is closed.
    static void sendMissing(QTcpSocket *pSocket);

    // Logs a body at debug level between separator lines, under its title.
    // Of a body longer than MaxLoggedBodyBytes (in UTF-8) only the start that
    // fits is logged, followed by the line "... (N bytes)" with its length.
    static void logBody(const QString &sTitle, const QString &sBody);
    static constexpr qint64 MaxLoggedBodyBytes = 4096;

    // Fixed texts that clients receive.
    static const QString NotFoundPage;
    static const QString TestPage;
};

#endif // RESPONSE_H
