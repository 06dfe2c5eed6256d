/*
 * Writes addresses from the movie route patterns and reads a routed request's parts back. It
 * relies on the order of the captures: the first is the movie's name, the last fills the file's
 * "*".
 */
#include "api/movieroutes.h"

#include "http/httprequest.h"
#include "http/routetable.h"

#include <QUrl>

QString MovieRoutes::address(const QString &sPattern, const QString &sName)
{
    return RouteTable::fill(sPattern, {QString::fromLatin1(QUrl::toPercentEncoding(sName))});
}

QString MovieRoutes::name(const HttpRequest &request)
{
    return request.capture(0);
}

QString MovieRoutes::file(const HttpRequest &request)
{
    const QString sPattern = request.routePattern();
    const QStringView last = QStringView(sPattern).mid(sPattern.lastIndexOf(QLatin1Char('/')) + 1);
    return RouteTable::fill(last, {request.captures().value(request.captures().size() - 1)});
}
