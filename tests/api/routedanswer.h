#ifndef ROUTEDANSWER_H
#define ROUTEDANSWER_H

#include "http/endpoint.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "http/routetable.h"

#include <QStringList>

// The endpoint's answer as the server gives it: through a route table with
// the endpoint's routes, which hands over what the route matched (and
// answers a path that none of them takes itself).
inline HttpAnswer routedAnswer(Endpoint *pEndpoint, const QStringList &routes, const HttpRequest &request)
{
    RouteTable table;
    table.add({request.method(), RouteTable::Match::Pattern, routes, pEndpoint, {}});
    return table.answer(request);
}

#endif // ROUTEDANSWER_H
