#ifndef PHONEREQUEST_H
#define PHONEREQUEST_H

#include <QHash>
#include <QString>

class HttpRequest;

// The phones' grammar of a command's target ("/secure?command=WORD&..."):
// the fields of browse, getpath, delete and create, read from the raw
// target as phones have always sent it. Every operation searches the whole
// text; none splits the URL or checks that it is well formed. No match
// gives a null QString (or an empty hash).
class PhoneRequest
{
public:
    explicit PhoneRequest(const HttpRequest &request);

    QString browseDir() const { return extractDirFromBrowse(m_sTarget); }
    // getpath's start folder.
    QString startFolder() const { return extractDirFromGetPath(m_sTarget); }
    QString deleteName() const { return extractNameFromDelete(m_sTarget); }
    QHash<QString, QString> createParams() const { return extractSetFromCreate(m_sTarget); }

    static QString extractDirFromBrowse(QString url);
    // The home folder for "...home...", the drives' for "...drives...".
    static QString extractDirFromGetPath(QString url);
    static QString extractNameFromDelete(QString url);
    static QString extractValue(QString key, QString url);
    static QHash<QString, QString> extractSetFromCreate(QString url);

private:
    QString m_sTarget;
};

#endif // PHONEREQUEST_H
