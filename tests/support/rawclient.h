#ifndef RAWCLIENT_H
#define RAWCLIENT_H

#include <QByteArray>
#include <QString>

// A raw TCP client for the server under test. It runs the event loop while
// it waits, so a server in the same thread keeps answering.
class RawClient
{
public:
    struct Result
    {
        QByteArray data;     // everything received
        bool closed = false; // the server closed the connection
    };

    // Sends the bytes and collects everything until the server closes the
    // connection or the time runs out.
    static Result exchange(quint16 iPort, const QByteArray &request, int iTimeoutMs = 15000);

    // "GET <target> HTTP/1.1" with a Host line, as a browser sends it.
    static QByteArray get(quint16 iPort, const QString &sTarget, int iTimeoutMs = 15000);

    // A change of the JSON API as the web player sends it: the method, the
    // target and a JSON body, with its Content-Type. The whole answer.
    static QByteArray sendJson(quint16 iPort, const QString &sMethod, const QString &sTarget, const QByteArray &json,
                               int iTimeoutMs = 60000);
    // The status code of an answer; 0 when it has no status line.
    static int status(const QByteArray &response);

    // The part after the header's empty line (the whole data if none).
    static QByteArray body(const QByteArray &response);
    // The header lines without their "\r\n", up to the empty line.
    static QList<QByteArray> headerLines(const QByteArray &response);
    // The header lines with the date line, when it holds a current date in
    // the header's text form, replaced by "Date: *".
    static QList<QByteArray> headerWithoutDate(const QByteArray &response);
    // The header of every answer but a segment's, for a body of the given
    // length, its date as "Date: *".
    static QList<QByteArray> expectedHeader(const QByteArray &contentType, qint64 iContentLength);
    // The whole answer for a missing or unfinished segment, its date as "Date: *".
    static QList<QByteArray> missingHeader();
};

#endif // RAWCLIENT_H
