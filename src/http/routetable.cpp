/*
 * Sorts requests into two kinds, API and phone, and turns each into an answer. answer() makes the
 * split; both sides check the Host before they look at a route, search the same list in the order
 * of add(), and pass a fitting route to handOver(), which calls the endpoint. The phone side
 * searches through find(), while the API side walks the list itself, so that it can tell an
 * unknown path from a method that is not taken.
 */
#include "http/routetable.h"

#include "core/logger.h"
#include "http/endpoint.h"
#include "http/fetchmetadata.h"
#include "http/hostcheck.h"
#include "http/httpanswer.h"
#include "http/httperror.h"
#include "http/httprequest.h"
#include "http/requesthead.h"

RouteTable::RouteTable(const QStringList &localNames)
    : m_localNames(localNames)
{
}

// The order of calls matters, since the first route that fits wins. The table keeps the endpoint's
// bare pointer and never deletes it, so the endpoint must outlive the table.
void RouteTable::add(const Route &route)
{
    m_routes.append(route);
}

void RouteTable::setFallback(Endpoint *pEndpoint)
{
    m_pFallback = pEndpoint;
}

bool RouteTable::isApiTarget(const QString &sTarget)
{
    return RequestHead::readsWhole(sTarget);
}

bool RouteTable::isJsonType(const QByteArray &contentType)
{
    // [rfc9110] 8.3.1: type/subtype, then parameters after ";".
    const QByteArray mediaType = contentType.split(';').value(0).trimmed().toLower();
    // "Application/JSON; charset=utf-8" has been cut down to "application/json" here and passes;
    // an empty type fails.
    return mediaType == "application/json";
}

QString RouteTable::matchedPath(const Route &route, const QString &sPath, QStringList *pCaptures)
{
    for (const QString &sRoutePath : route.paths) {
        bool bFits = false;
        switch (route.match) {
        case Match::Exactly:
            bFits = sPath == sRoutePath;
            break;
        case Match::Below:
            // The size test comes first: it keeps at() in range and refuses a bare trailing slash.
            // For the text "/a", the path "/a/b" fits, while "/a/" and "/ab" do not.
            bFits = sPath.size() > sRoutePath.size() + 1 && sPath.startsWith(sRoutePath)
                && sPath.at(sRoutePath.size()) == QLatin1Char('/');
            break;
        case Match::StartingWith:
            bFits = sPath.startsWith(sRoutePath);
            break;
        case Match::Containing:
            bFits = sPath.contains(sRoutePath);
            break;
        case Match::Pattern:
            pCaptures->clear();
            bFits = matchPattern(sRoutePath, sPath, pCaptures);
            break;
        }
        if (bFits)
            return sRoutePath;
    }
    return QString();
}

bool RouteTable::matchPattern(QStringView pattern, QStringView path, QStringList *pCaptures)
{
    const qsizetype iStar = pattern.indexOf(QLatin1Char('*'));
    if (iStar < 0)
        return pattern == path;
    if (!path.startsWith(pattern.left(iStar)))
        return false;
    path = path.mid(iStar);
    pattern = pattern.mid(iStar + 1);
    // The star takes one character at least, then as many as the rest of
    // the pattern leaves over, never a "/".
    for (qsizetype i = 1; i <= path.size() && path.at(i - 1) != QLatin1Char('/'); ++i) {
        // Each try collects into its own list, and pCaptures is written on success alone, so
        // failed tries leave nothing behind.
        QStringList rest;
        if (matchPattern(pattern, path.mid(i), &rest)) {
            *pCaptures = QStringList{path.left(i).toString()} + rest;
            return true;
        }
    }
    return false;
}

QString RouteTable::fill(QStringView pattern, const QStringList &values)
{
    QString sPath;
    qsizetype iValue = 0;
    for (const QChar c : pattern) {
        // A star beyond the last value is replaced by nothing, and surplus values are ignored.
        if (c == QLatin1Char('*'))
            sPath += values.value(iValue++);
        else
            sPath += c;
    }
    return sPath;
}

// The pointer leads into m_routes, so it must not be kept across a later add().
const RouteTable::Route *RouteTable::find(const HttpRequest &request) const
{
    QString sMatched;
    QStringList captures;
    return find(request, &sMatched, &captures);
}

const RouteTable::Route *RouteTable::find(const HttpRequest &request, QString *pMatched, QStringList *pCaptures) const
{
    const bool bApi = isApiTarget(request.target());
    const QString sPath = bApi ? request.resourcePath() : request.target();
    if (sPath.isNull())
        return nullptr;
    for (const Route &route : m_routes) {
        // A route's first path alone decides which side it belongs to, so one route must not mix
        // API and phone paths.
        if (isApiTarget(route.paths.value(0)) != bApi || !takes(route, request))
            continue;
        *pMatched = matchedPath(route, sPath, pCaptures);
        if (!pMatched->isNull())
            return &route;
    }
    return nullptr;
}

bool RouteTable::takes(const Route &route, const HttpRequest &request)
{
    // [rfc9110] 9.3.2: HEAD is GET without the content; the connection
    // sends the answer's head alone.
    return route.sMethod == request.method()
        || (route.sMethod == QLatin1String("GET") && request.method() == QLatin1String("HEAD"));
}

HttpAnswer RouteTable::answer(const HttpRequest &request) const
{
    return isApiTarget(request.target()) ? answerApi(request) : answerPhone(request);
}

HttpAnswer RouteTable::handOver(const Route &route, const HttpRequest &request, const QString &sMatched,
                                const QStringList &captures)
{
    if (!route.sLogLine.isEmpty())
        Logger::debug(route.sLogLine);
    // The caller's request is const, so the matched path and the captures go into a copy made for
    // the endpoint.
    HttpRequest routed = request;
    routed.setRoute(sMatched, captures);
    return route.pEndpoint->answer(routed);
}

HttpAnswer RouteTable::answerPhone(const HttpRequest &request) const
{
    // A request that came as its line alone has no Host to check.
    const QByteArray host = request.field("host");
    if (!host.isEmpty() && !HostCheck::isAllowedForPhones(host, m_localNames)) {
        Logger::error(QStringLiteral("HTTP refused host %1").arg(Logger::clientText(QString::fromLatin1(host))));
        return HttpError::answer(HttpError::Code::HostNotAllowed);
    }
    QString sMatched;
    QStringList captures;
    if (const Route *pRoute = find(request, &sMatched, &captures))
        return handOver(*pRoute, request, sMatched, captures);
    if (m_pFallback)
        return m_pFallback->answer(request);
    return HttpAnswer::notFoundPage();
}

HttpAnswer RouteTable::answerApi(const HttpRequest &request) const
{
    Logger::debug(QStringLiteral("HTTP api"));
    const QByteArray host = request.field("host");
    if (!HostCheck::isAllowed(host, m_localNames)) {
        Logger::error(QStringLiteral("HTTP api refused host %1").arg(Logger::clientText(QString::fromLatin1(host))));
        return HttpError::answer(HttpError::Code::HostNotAllowed);
    }
    const QString sPath = request.resourcePath();
    if (sPath.isNull())
        return HttpError::answer(HttpError::Code::PathNotUtf8);

    QStringList allowed;
    QStringList captures;
    // The path is matched before the method: a route that has the path but another method is noted
    // for the Allow field and the search goes on, since a later route may take the same path with
    // the method asked for.
    for (const Route &route : m_routes) {
        const QString sMatched = isApiTarget(route.paths.value(0)) ? matchedPath(route, sPath, &captures) : QString();
        if (sMatched.isNull())
            continue;
        if (!takes(route, request)) {
            allowed << route.sMethod;
            continue;
        }
        // The API's routes change the library or read the disk; the web
        // player calls them from its own origin.
        if (FetchMetadata::isFromOtherSite(request)) {
            Logger::error(QStringLiteral("HTTP api refused %1 %2: sent by a page of another site")
                              .arg(route.sMethod, route.paths.value(0)));
            return FetchMetadata::refusal();
        }
        // Judged by the route's method, not the request's, so a HEAD that a GET route answers
        // needs no body type.
        const bool bChange = route.sMethod != QLatin1String("GET");
        if (bChange && !isJsonType(request.field("content-type"))) {
            Logger::error(QStringLiteral("HTTP api refused %1 without a JSON body type").arg(route.sMethod));
            return HttpError::answer(HttpError::Code::NotJsonBody);
        }
        return handOver(route, request, sMatched, captures);
    }
    // Nothing was collected, so no route has this path under any method.
    if (allowed.isEmpty())
        return HttpError::answer(HttpError::Code::NoSuchResource);
    // [rfc9110] 15.5.6: a 405 lists the methods that the resource takes.
    // OPTIONS is never among them, so a cross-origin preflight always fails.
    return HttpError::answer(HttpError::Code::MethodNotAllowed, {{"Allow", allowed.join(QStringLiteral(", ")).toLatin1()}});
}
