#ifndef RESPONSEWRITER_H
#define RESPONSEWRITER_H

#include <QByteArray>
#include <QDateTime>

class HttpAnswer;

// The one place where answers become bytes: the status line, the Date, the
// Content-Type and Content-Length, the answer's fields, and
// "Connection: close", since every answer is its connection's last and its
// length tells where the body ends ([rfc9112] 6.3).
class ResponseWriter
{
public:
    static QByteArray head(const HttpAnswer &answer);
    // The head followed by the body, for an answer of bytes.
    static QByteArray bytes(const HttpAnswer &answer);
    // An HTTP date in English whatever the system's language (Date,
    // Last-Modified), and one read back (invalid when it is not one).
    static QByteArray httpDate(const QDateTime &time);
    static QDateTime fromHttpDate(const QByteArray &text);
};

#endif // RESPONSEWRITER_H
