/*
 * Picks the endpoint that answers a request by trying rules on the target in the order they were
 * added. The rule makers return closures that hold their own copy of the text, so a rule may
 * outlive the arguments it was made from.
 */
#include "http/router.h"

#include "core/logger.h"
#include "http/endpoint.h"
#include "http/httprequest.h"
#include "http/response.h"

Router::Rule Router::exactly(const QStringList &targets)
{
    return [targets](const QString &sTarget) { return targets.contains(sTarget); };
}

Router::Rule Router::containing(const QString &sText)
{
    return [sText](const QString &sTarget) { return sTarget.contains(sText); };
}

Router::Rule Router::startingWith(const QString &sText)
{
    return [sText](const QString &sTarget) { return sTarget.startsWith(sText); };
}

void Router::add(const Rule &rule, const QString &sDebugLine, Endpoint *pEndpoint)
{
    m_routes.append({rule, sDebugLine, pEndpoint});
}

void Router::setFallback(Endpoint *pEndpoint)
{
    m_pFallback = pEndpoint;
}

void Router::dispatch(const HttpRequest &request, QTcpSocket *pSocket) const
{
    // A broad rule added before a narrower one hides it, because the search ends at the first
    // match.
    for (const Route &route : m_routes) {
        if (!route.rule(request.target()))
            continue;
        if (!route.sDebugLine.isEmpty())
            Logger::debug(route.sDebugLine);
        route.pEndpoint->respond(request, pSocket);
        return;
    }
    if (m_pFallback)
        m_pFallback->respond(request, pSocket);
    else
        Response::sendNotFound(pSocket);
}
