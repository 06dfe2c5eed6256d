#ifndef REQUESTLINE_H
#define REQUESTLINE_H

#include <QByteArrayView>
#include <QStringList>

// Reading and splitting of an HTTP request line, kept apart from the socket
// so that it can be tested on its own.
class RequestLine
{
public:
    // The longest request line accepted, line feed included. A connection
    // that buffers this much without a complete line is answered and closed.
    static constexpr qint64 MaxBytes = 64 * 1024;

    enum class Status { Incomplete, TooLong, Complete };

    // Looks at the buffered bytes of a connection. Complete sets iLineBytes to
    // the length of the first line, line feed included.
    static Status scan(QByteArrayView buffered, qint64 *iLineBytes);

    // The line's bytes as Latin-1 text up to the first zero byte, split at
    // every run of blanks, carriage returns and line feeds, keeping empty
    // parts: "GET / HTTP/1.1\r\n" gives "GET", "/", "HTTP/1.1" and "".
    static QStringList split(QByteArrayView line);
};

#endif // REQUESTLINE_H
