#ifndef URLPARSER_H
#define URLPARSER_H

#include <QRegularExpression>
#include <QString>

// Takes single fields out of a raw request target (path and query together,
// as the second word of the request line): the command word and the
// playlist's name and tag. The fields of each command are the phones'
// (PhoneRequest). Every operation searches the
// whole text; none splits the URL or checks that it is well formed.
// No match gives a null QString (or an empty hash).
class UrlParser
{
public:
    UrlParser() {}

    static QString extractCommand(QString url);
    static QString extractNameFromPlaylist(QString url);
    static QString extractTagFromPlaylist(QString url);

    // Case-sensitive matching where "." also matches a line feed and "\w" is
    // a Unicode word character, as the URL fields have always been matched.
    static constexpr QRegularExpression::PatternOptions Greedy =
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::UseUnicodePropertiesOption;
    // Minimal mode: every quantifier takes as little as it can.
    static constexpr QRegularExpression::PatternOptions Minimal = Greedy | QRegularExpression::InvertedGreedinessOption;
    // Capture 1 of the first match anywhere in the text, or a null string.
    static QString firstCapture(const QRegularExpression &expression, const QString &text);

    // The target's characters as Latin-1 bytes, percent-decoded and read as
    // UTF-8. A plus sign stays a plus sign.
    static QString decode(const QString &url);
};

#endif // URLPARSER_H
