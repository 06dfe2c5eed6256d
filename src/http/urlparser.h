#ifndef URLPARSER_H
#define URLPARSER_H

#include <QHash>
#include <QString>

// Takes single fields out of a raw request target (path and query together,
// as the second word of the request line). Every operation searches the
// whole text; none splits the URL or checks that it is well formed.
// No match gives a null QString (or an empty hash).
class UrlParser
{
public:
    UrlParser() {}

    static QString extractCommand(QString url);
    static QString extractDirFromBrowse(QString url);
    static QString extractDirFromGetPath(QString url);
    static QString extractNameFromPlaylist(QString url);
    static QString extractTagFromPlaylist(QString url);
    static QString extractNameFromDelete(QString url);
    static QString extractValue(QString key, QString url);
    static QHash<QString, QString> extractSetFromCreate(QString url);

    // The target's characters as Latin-1 bytes, percent-decoded and read as
    // UTF-8. A plus sign stays a plus sign.
    static QString decode(const QString &url);
};

#endif // URLPARSER_H
