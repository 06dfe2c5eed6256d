#include "service/serviceroutes.h"

#include "http/routetable.h"
#include "web/webendpoint.h"

void ServiceRoutes::add(RouteTable *pRoutes, const Endpoints &endpoints)
{
    // The JSON API's paths are matched decoded, every other target as
    // received, in this order.
    using M = RouteTable::Match;
    const QString sGet = QStringLiteral("GET");
    const QString sWeb = WebEndpoint::Prefix;
    for (const RouteTable::Route &route : {
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/api/movies")}, endpoints.pMoviesApi, {}},
             RouteTable::Route{QStringLiteral("POST"), M::Exactly, {QStringLiteral("/api/movies")}, endpoints.pCreateApi, {}},
             // Below /api/movies each path names one movie and what of it is
             // asked for, so that a 405's Allow is right for every path.
             RouteTable::Route{QStringLiteral("DELETE"), M::Pattern, {QStringLiteral("/api/movies/*")}, endpoints.pDeleteApi, {}},
             RouteTable::Route{sGet, M::Pattern,
                               {QStringLiteral("/api/movies/*/stream.m3u8"), QStringLiteral("/api/movies/*/stream-*.ts")},
                               endpoints.pMovieStreamApi, {}},
             // What the web player shows beside the video: subtitles and pictures.
             RouteTable::Route{sGet, M::Pattern,
                               {QStringLiteral("/api/movies/*/master.m3u8"), QStringLiteral("/api/movies/*/subs-*.m3u8"),
                                QStringLiteral("/api/movies/*/subs-*.vtt"), QStringLiteral("/api/movies/*/poster.jpg"),
                                QStringLiteral("/api/movies/*/thumbs.vtt"), QStringLiteral("/api/movies/*/thumbs-*.jpg")},
                               endpoints.pMovieFilesApi, {}},
             RouteTable::Route{QStringLiteral("PUT"), M::Pattern, {QStringLiteral("/api/movies/*/position")}, endpoints.pPositionApi, {}},
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/api/browse")}, endpoints.pBrowseApi, {}},
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/api/presets")}, endpoints.pPresetsApi, {}},
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/api/media")}, endpoints.pMediaApi, {}},
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/api/poster")}, endpoints.pPosterApi, {}},
             RouteTable::Route{sGet, M::Exactly, {QStringLiteral("/"), QStringLiteral("/T"), QStringLiteral("/t")},
                               endpoints.pTestPage, QStringLiteral("HTTP test")},
             RouteTable::Route{sGet, M::Exactly, {sWeb}, endpoints.pWeb, QStringLiteral("HTTP web")},
             RouteTable::Route{sGet, M::StartingWith, {sWeb + QLatin1Char('/')}, endpoints.pWeb, QStringLiteral("HTTP web")},
             RouteTable::Route{sGet, M::Containing, {QStringLiteral("/secure")}, endpoints.pCommands, QStringLiteral("HTTP command")},
             RouteTable::Route{sGet, M::Containing, {QStringLiteral(".m3u8")}, endpoints.pPlaylist, QStringLiteral("HTTP playlist")},
             RouteTable::Route{sGet, M::Containing, {QStringLiteral(".ts")}, endpoints.pSegments, QStringLiteral("HTTP ts file")},
         })
        pRoutes->add(route);
    pRoutes->setFallback(endpoints.pFallback);
}
