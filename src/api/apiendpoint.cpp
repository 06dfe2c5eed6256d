/*
 * Checks a request step by step and hands it to the first route that fits both its path and its
 * method. The host and the path's encoding are checked before the routes are searched; the origin
 * and the body type only once a route has matched, so an unknown path is a 404 whatever its
 * headers say. Each way through respond either sends one answer or leaves that to a single
 * endpoint.
 */
#include "api/apiendpoint.h"

#include "core/logger.h"
#include "http/fetchmetadata.h"
#include "http/hostcheck.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"

ApiEndpoint::ApiEndpoint(const QStringList &localNames)
    : m_localNames(localNames)
{
}

// Routes are tried in the order in which they were added. The endpoint is not owned and must
// outlive this object.
void ApiEndpoint::add(const QString &sPath, bool bBelow, const QString &sMethod, Endpoint *pEndpoint)
{
    m_routes.append({sPath, bBelow, sMethod, pEndpoint});
}

bool ApiEndpoint::isJsonType(const QByteArray &contentType)
{
    // [rfc9110] 8.3.1: type/subtype, then parameters after ";".
    const QByteArray mediaType = contentType.split(';').value(0).trimmed().toLower();
    return mediaType == "application/json";
}

void ApiEndpoint::respond(const HttpRequest &request, QTcpSocket *pSocket)
{
    const QByteArray host = request.field("host");
    if (!HostCheck::isAllowed(host, m_localNames)) {
        Logger::error(QStringLiteral("HTTP api refused host %1").arg(Logger::clientText(QString::fromLatin1(host))));
        HttpAnswer::sendError(pSocket, 403, QStringLiteral("Host not allowed"));
        return;
    }
    const QString sPath = request.resourcePath();
    if (sPath.isNull()) {
        HttpAnswer::sendError(pSocket, 400, QStringLiteral("Path is not UTF-8"));
        return;
    }

    // Methods of routes that fit the path but not the method. They decide between 404 and 405 at
    // the end.
    QStringList allowed;
    for (const Route &route : std::as_const(m_routes)) {
        // Below "/api/x" lies "/api/x/1", but neither "/api/xy" nor "/api/x/" with nothing after
        // the slash.
        const bool bMatches = route.bBelow ? sPath.startsWith(route.sPath + QLatin1Char('/'))
                                                 && sPath.size() > route.sPath.size() + 1
                                           : sPath == route.sPath;
        if (!bMatches)
            continue;
        if (route.sMethod != request.method()) {
            allowed << route.sMethod;
            continue;
        }
        // The API's routes change the library or read the disk; the web
        // player calls them from its own origin.
        if (FetchMetadata::isFromOtherSite(request)) {
            Logger::error(QStringLiteral("HTTP api refused %1 %2: sent by a page of another site")
                              .arg(route.sMethod, route.sPath));
            HttpAnswer::sendError(pSocket, 403, QStringLiteral("Not allowed from another site"));
            return;
        }
        // Every method other than GET counts as a change, so a route added for a new method needs
        // the JSON type too, even if its request has no body.
        const bool bChange = route.sMethod != QLatin1String("GET");
        if (bChange && !isJsonType(request.field("content-type"))) {
            Logger::error(QStringLiteral("HTTP api refused %1 without a JSON body type").arg(route.sMethod));
            HttpAnswer::sendError(pSocket, 415, QStringLiteral("Content-Type must be application/json"));
            return;
        }
        route.pEndpoint->respond(request, pSocket);
        return;
    }
    if (allowed.isEmpty()) {
        HttpAnswer::sendError(pSocket, 404, QStringLiteral("No such resource"));
        return;
    }
    // [rfc9110] 15.5.6: a 405 lists the methods that the resource takes.
    // OPTIONS is never among them, so a cross-origin preflight always fails.
    HttpAnswer::sendError(pSocket, 405, QStringLiteral("Method not allowed"),
                          {{"Allow", allowed.join(QStringLiteral(", ")).toLatin1()}});
}
