#ifndef HTTPREQUEST_H
#define HTTPREQUEST_H

#include <QHash>
#include <QString>

// One request as read from its request line: the method, the target as
// received, the decoded path, and the query fields as the URL parser reads
// them. Endpoints read fields from here and never parse the target
// themselves.
class HttpRequest
{
public:
    HttpRequest(const QString &sMethod, const QString &sTarget);

    QString method() const { return m_sMethod; }
    // The target exactly as received: for routing and for log lines.
    QString target() const { return m_sTarget; }
    // The whole target percent-decoded (a query part stays in it).
    QString path() const { return m_sPath; }

    // The query fields; each is null when the target does not hold it.
    QString command() const;
    QString browseDir() const;
    QString getPathDir() const;
    QString playlistName() const;
    QString playlistTag() const;
    QString deleteName() const;
    QHash<QString, QString> createParams() const;

private:
    QString m_sMethod;
    QString m_sTarget;
    QString m_sPath;
};

#endif // HTTPREQUEST_H
