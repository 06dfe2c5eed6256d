#ifndef JSONSTRING_H
#define JSONSTRING_H

#include <QString>

// Text put into a JSON string: the one escaping used by every JSON body.
class JsonString
{
public:
    // A double quote becomes \", a backslash \\, control characters their
    // JSON escapes; every other character, non-ASCII letters included, stays.
    static QString escape(const QString &sText);
};

#endif // JSONSTRING_H
