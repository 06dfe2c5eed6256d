#ifndef HTTPANSWER_H
#define HTTPANSWER_H

#include <QByteArray>
#include <QList>
#include <QPair>

class QTcpSocket;

// A whole answer with a status line: the /api/ routes' JSON and the web
// player's files. Every answer has an exact Content-Length and
// "Connection: close", since the server closes after every answer,
// "X-Content-Type-Options: nosniff", and no Access-Control-Allow-* header:
// pages of other origins are never let in.
class HttpAnswer
{
public:
    using Fields = QList<QPair<QByteArray, QByteArray>>;

    // "OK", "Not Found", ...; "Error" for a code without a phrase here.
    static QByteArray reasonPhrase(int iStatus);

    static QByteArray header(int iStatus, const QByteArray &contentType, qint64 iContentLength,
                             const Fields &extraFields = {});

    // Writes the answer and closes the connection after it
    // (ConnectionClose::linger); a client that takes no
    // byte of it for StallWatch::timeout() is dropped.
    static void send(QTcpSocket *pSocket, int iStatus, const QByteArray &contentType, const QByteArray &body,
                     const Fields &extraFields = {});

    // {"errorMessage":"<reason>"} as application/json.
    static void sendError(QTcpSocket *pSocket, int iStatus, const QString &sReason, const Fields &extraFields = {});
};

#endif // HTTPANSWER_H
