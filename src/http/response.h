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
    // The header of every answer but a segment's.
    static QString header(const QString &sContentType);
    // The header sent before a segment's bytes.
    static QByteArray segmentHeader(qint64 iContentLength);

    // Writes the text as UTF-8 and closes the connection; the socket sends
    // what it holds and then disconnects.
    static void send(QTcpSocket *pSocket, const QString &sText);
    // A text/html header followed by the page.
    static void sendPage(QTcpSocket *pSocket, const QString &sPage);
    static void sendNotFound(QTcpSocket *pSocket);

    // Logs a body at debug level between separator lines, under its title.
    static void logBody(const QString &sTitle, const QString &sBody);

    // Fixed texts that clients receive.
    static const QString NotFoundPage;
    static const QString TestPage;
};

#endif // RESPONSE_H
