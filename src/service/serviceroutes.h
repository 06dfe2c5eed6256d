#ifndef SERVICEROUTES_H
#define SERVICEROUTES_H

class Endpoint;
class RouteTable;

// The server's routes, in the order in which they are matched, apart from
// the endpoints that answer them, so that the table can be checked with
// endpoints of a test's own.
class ServiceRoutes
{
public:
    struct Endpoints
    {
        Endpoint *pMoviesApi;
        Endpoint *pCreateApi;
        Endpoint *pDeleteApi;
        Endpoint *pMovieStreamApi;
        Endpoint *pPositionApi;
        Endpoint *pBrowseApi;
        Endpoint *pPresetsApi;
        Endpoint *pMediaApi;
        Endpoint *pPosterApi;
        Endpoint *pMovieFilesApi;
        Endpoint *pTestPage;
        Endpoint *pWeb;
        Endpoint *pCommands;
        Endpoint *pPlaylist;
        Endpoint *pSegments;
        // What answers every other target.
        Endpoint *pFallback;
    };

    // Adds every route to the table and sets its fallback.
    static void add(RouteTable *pRoutes, const Endpoints &endpoints);
};

#endif // SERVICEROUTES_H
