#ifndef ROUTETABLE_H
#define ROUTETABLE_H

#include <QList>
#include <QString>
#include <QStringList>

class Endpoint;
class HttpAnswer;
class HttpRequest;

// Every route of the server, in one table matched by method and path.
//
// Targets below "/api/" are the JSON API's: matched on the decoded path
// against the routes whose paths begin "/api/", after the door's checks.
// The API answers only a Host that is an IP literal, localhost or this
// computer's ".local" name; a request that a browser marks as sent by a
// page of another site gets 403; a change (any method but GET) needs a JSON
// body type, which a browser sends across origins only after a CORS
// preflight that is never granted. A path that no route has gets 404, one
// whose routes take other methods 405 with an Allow field.
//
// Every other target is a phone's (or the web player's files): matched on
// the raw target, as received, by the first route that fits; what none
// fits gets the fallback. A dotted Host that could come from DNS rebinding
// gets 403 (HostCheck::isAllowedForPhones).
class RouteTable
{
public:
    enum class Match {
        // The path is one of the texts.
        Exactly,
        // The path is below the text: it begins with text + "/" and goes on.
        Below,
        // The path begins with the text.
        StartingWith,
        // The path holds the text anywhere.
        Containing,
        // The path has the text's form, where each "*" stands for one or
        // more characters other than "/": "/api/movies/*/stream.m3u8" takes
        // one movie name and nothing deeper. What the stars stood for is
        // handed to the endpoint (HttpRequest::captures()).
        Pattern,
    };

    struct Route
    {
        QString sMethod;
        Match match;
        QStringList paths;
        Endpoint *pEndpoint;
        // Logged at debug level as the request is handed over; may be empty.
        QString sLogLine;
    };

    // localNames: the ".local" names under which this computer is known.
    explicit RouteTable(const QStringList &localNames = {});

    void add(const Route &route);
    void setFallback(Endpoint *pEndpoint);

    // The route that takes the request, or null for the fallback or a
    // refusal.
    const Route *find(const HttpRequest &request) const;
    // The answer to the request: the route's, or the door's refusal.
    HttpAnswer answer(const HttpRequest &request) const;

    // Whether the path has the pattern's form (Match::Pattern); what each
    // "*" stood for goes to pCaptures, in order.
    static bool matchPattern(QStringView pattern, QStringView path, QStringList *pCaptures);
    // The pattern with each "*" in turn replaced by one of the values: the
    // path that the pattern's route takes for them.
    static QString fill(QStringView pattern, const QStringList &values);

    // True for a Content-Type whose media type is application/json.
    static bool isJsonType(const QByteArray &contentType);
    static bool isApiTarget(const QString &sTarget);

private:
    // The route's path that the path fits, or a null string; a pattern's
    // captures go to pCaptures.
    static QString matchedPath(const Route &route, const QString &sPath, QStringList *pCaptures);
    // The route answers the request's method: its own, or HEAD for GET.
    static bool takes(const Route &route, const HttpRequest &request);
    // find(), with the route's path that matched and the pattern's captures.
    const Route *find(const HttpRequest &request, QString *pMatched, QStringList *pCaptures) const;
    HttpAnswer answerApi(const HttpRequest &request) const;
    HttpAnswer answerPhone(const HttpRequest &request) const;
    static HttpAnswer handOver(const Route &route, const HttpRequest &request, const QString &sMatched,
                               const QStringList &captures);

    QStringList m_localNames;
    QList<Route> m_routes;
    Endpoint *m_pFallback = nullptr;
};

#endif // ROUTETABLE_H
