#ifndef RESPONSEWRITER_H
#define RESPONSEWRITER_H

#include <QByteArray>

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
};

#endif // RESPONSEWRITER_H
