#ifndef BODYLOG_H
#define BODYLOG_H

#include <QString>

// The debug log of an answer's body.
class BodyLog
{
public:
    // Logs a body at debug level between separator lines, under its title.
    // Of a body longer than MaxLoggedBodyBytes (in UTF-8) only the start that
    // fits is logged, followed by the line "... (N bytes)" with its length.
    static void write(const QString &sTitle, const QString &sBody);
    static constexpr qint64 MaxLoggedBodyBytes = 4096;
};

#endif // BODYLOG_H
