/*
 * Fills the route table from a struct of endpoint pointers, after checking that none of them is
 * null. Each route joins a method, a way of matching, one or more paths and the endpoint that
 * answers; the order of the list decides which route gets a target that several would match. A new
 * endpoint needs a field in Endpoints, an entry in firstMissing(), an assignment in MediaServer
 * and a route in add().
 */
#include "service/serviceroutes.h"

#include "api/movieroutes.h"
#include "core/logger.h"
#include "http/routetable.h"
#include "web/webendpoint.h"

#include <QtGlobal>

#include <utility>

const char *ServiceRoutes::Endpoints::firstMissing() const
{
    // The table pairs each field's name with its present value, and its order decides which name
    // is reported: with create and web both null, the result is "create". The names are string
    // literals, so the returned pointer stays valid after the table is gone.
    const std::pair<const char *, Endpoint *> named[] = {
        {"movies", movies},     {"create", create},         {"remove", remove},     {"movieStream", movieStream},
        {"position", position}, {"retry", retry}, {"download", download},           {"browse", browse},         {"presets", presets},   {"media", media}, {"file", file}, {"filePositions", filePositions},
        {"poster", poster}, {"sidecar", sidecar},     {"movieFiles", movieFiles}, {"testPage", testPage}, {"web", web},
        {"commands", commands}, {"playlist", playlist},     {"segments", segments}, {"fallback", fallback},
    };
    for (const auto &[pName, pEndpoint] : named) {
        if (!pEndpoint)
            return pName;
    }
    return nullptr;
}

void ServiceRoutes::add(RouteTable *pRoutes, const Endpoints &endpoints)
{
    // A route without its endpoint would crash on its first request.
    if (const char *pMissing = endpoints.firstMissing()) {
        Logger::error(QStringLiteral("HTTP no endpoint for the route %1").arg(QLatin1String(pMissing)));
        // Ends a debug build at once; where Qt's asserts are compiled out, the logged error is the
        // only sign.
        Q_ASSERT_X(false, "ServiceRoutes::add", pMissing);
    }

    // The JSON API's paths are matched decoded, every other target as
    // received, in this order.
    using M = RouteTable::Match;
    using R = MovieRoutes;
    const QString sGet = QStringLiteral("GET");
    const QString sWeb = WebEndpoint::Prefix;
    // The exact and prefix routes stand before the ones that only look for a text somewhere in the
    // target, and those have an order too. "/secure?command=delete&name=a.ts" holds both "/secure"
    // and ".ts": it reaches the commands because their route comes first, and would be taken for a
    // segment if the two were swapped.
    for (const RouteTable::Route &route : {
             RouteTable::Route{sGet, M::Exactly, {R::Movies}, endpoints.movies, {}},
             RouteTable::Route{QStringLiteral("POST"), M::Exactly, {R::Movies}, endpoints.create, {}},
             // Below /api/movies each path names one movie and what of it is
             // asked for, so that a 405's Allow is right for every path.
             RouteTable::Route{QStringLiteral("DELETE"), M::Pattern, {R::Movie}, endpoints.remove, {}},
             RouteTable::Route{sGet, M::Pattern, {R::Stream, R::Segment}, endpoints.movieStream, {}},
             // What the web player shows beside the video: subtitles and pictures.
             RouteTable::Route{sGet, M::Pattern,
                               {R::Master, R::SubtitlePlaylist, R::SubtitleText, R::Poster, R::Thumbnails,
                                R::ThumbnailSheet},
                               endpoints.movieFiles, {}},
             RouteTable::Route{QStringLiteral("PUT"), M::Pattern, {R::Position}, endpoints.position, {}},
             RouteTable::Route{QStringLiteral("POST"), M::Pattern, {R::Retry}, endpoints.retry, {}},
             RouteTable::Route{sGet, M::Pattern, {R::Download}, endpoints.download, {}},
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/api/browse")}, endpoints.browse, {}},
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/api/presets")}, endpoints.presets, {}},
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/api/media")}, endpoints.media, {}},
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/api/file")}, endpoints.file, {}},
             RouteTable::Route{QStringLiteral("PUT"), M::Exactly, {QStringLiteral("/api/file/position")}, endpoints.filePositions, {}},
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/api/positions")}, endpoints.filePositions, {}},
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/api/poster")}, endpoints.poster, {}},
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/api/sidecar")}, endpoints.sidecar, {}},
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/"), QStringLiteral("/T"), QStringLiteral("/t")},
                               endpoints.testPage, QStringLiteral("HTTP test")},
             RouteTable::Route{sGet, M::Exactly, {sWeb}, endpoints.web, QStringLiteral("HTTP web")},
             RouteTable::Route{sGet, M::StartingWith, {sWeb + QLatin1Char('/')}, endpoints.web, QStringLiteral("HTTP web")},
             RouteTable::Route{sGet, M::Containing, {QStringLiteral("/secure")}, endpoints.commands, QStringLiteral("HTTP command")},
             RouteTable::Route{sGet, M::Containing, {QStringLiteral(".m3u8")}, endpoints.playlist, QStringLiteral("HTTP playlist")},
             RouteTable::Route{sGet, M::Containing, {QStringLiteral(".ts")}, endpoints.segments, QStringLiteral("HTTP ts file")},
         })
        pRoutes->add(route);
    // Kept apart from the list, as it has no method or path of its own to match.
    pRoutes->setFallback(endpoints.fallback);
}
