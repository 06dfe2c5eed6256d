#ifndef JSONSTRING_H
#define JSONSTRING_H

#include <QString>

// Text put into a JSON string: the one escaping used by every JSON body.
class JsonString
{
public:
    // A double quote becomes \", a backslash \\, control characters their
    // JSON escapes, and "<", ">" and "&" become \u003c, \u003e and \u0026,
    // so that no answer of this server reads as markup when a browser is
    // pointed at it. Every other character, non-ASCII letters included,
    // stays. The parsed value is the text itself.
    static QString escape(const QString &sText);

    // True for a character that escape() changes.
    static bool needsEscape(QChar c);

    // True for "<", ">" and "&".
    static bool isMarkup(QChar c);

    // A whole JSON text with "<", ">" and "&" written as their \u escapes.
    // Outside strings JSON never holds them, so the parsed value stays the
    // same; used for JSON that is passed on as it was stored.
    static QString escapeMarkup(const QString &sJson);
};

#endif // JSONSTRING_H
