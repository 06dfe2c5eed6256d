#ifndef HTTPREQUEST_H
#define HTTPREQUEST_H

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// One request as read from its request line: the method, the target as
// received, the decoded path, and the query fields as the URL parser reads
// them. Endpoints read fields from here and never parse the target
// themselves. A request that was read whole (the /api/ routes) also has its
// header fields and body.
class HttpRequest
{
public:
    HttpRequest(const QString &sMethod, const QString &sTarget);
    HttpRequest(const QString &sMethod, const QString &sTarget, const QHash<QByteArray, QByteArray> &hFields,
                const QByteArray &body);

    QString method() const { return m_sMethod; }
    // The target exactly as received: for routing and for log lines.
    QString target() const { return m_sTarget; }
    // The whole target percent-decoded (a query part stays in it).
    QString path() const { return m_sPath; }

    // The query fields; each is null when the target does not hold it.
    QString command() const;
    QString playlistName() const;
    QString playlistTag() const;

    // Of a request read whole. The target's path before any "?", decoded
    // from percent-encoded UTF-8; a path whose escapes do not give UTF-8 is
    // null.
    QString resourcePath() const;
    // The first query field of that name, decoded like the path ("+" is a
    // blank); null when the target does not hold it.
    QString queryField(const QString &sName) const;
    // A header field by its name in lower case; null when it was not sent.
    QByteArray field(const QByteArray &name) const { return m_hFields.value(name); }
    bool hasField(const QByteArray &name) const { return m_hFields.contains(name); }
    const QByteArray &body() const { return m_body; }

    // What the route matched, set by RouteTable as it hands the request
    // over: the route's path as written ("/api/movies/*/stream.m3u8") and
    // what each "*" of it stood for, in order (decoded, as the path is).
    void setRoute(const QString &sPattern, const QStringList &captures);
    QString routePattern() const { return m_sRoutePattern; }
    const QStringList &captures() const { return m_captures; }
    // Capture i, or a null string when the pattern has fewer.
    QString capture(qsizetype i) const { return m_captures.value(i); }

private:
    QString m_sMethod;
    QString m_sTarget;
    QString m_sPath;
    QHash<QByteArray, QByteArray> m_hFields;
    QByteArray m_body;
    QString m_sRoutePattern;
    QStringList m_captures;
};

#endif // HTTPREQUEST_H
