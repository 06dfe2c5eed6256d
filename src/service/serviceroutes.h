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
    // The endpoints by name, each set by assignment (endpoints.movieStream =
    // &m_movieStream), so that no two can change places unseen; add() takes
    // none that is left null.
    struct Endpoints
    {
        Endpoint *movies = nullptr;
        Endpoint *create = nullptr;
        Endpoint *remove = nullptr;
        Endpoint *movieStream = nullptr;
        Endpoint *position = nullptr;
        Endpoint *retry = nullptr;
        Endpoint *download = nullptr;
        Endpoint *browse = nullptr;
        Endpoint *presets = nullptr;
        Endpoint *media = nullptr;
        Endpoint *file = nullptr;
        Endpoint *filePositions = nullptr;
        Endpoint *poster = nullptr;
        Endpoint *sidecar = nullptr;
        Endpoint *movieFiles = nullptr;
        Endpoint *testPage = nullptr;
        Endpoint *web = nullptr;
        Endpoint *commands = nullptr;
        Endpoint *playlist = nullptr;
        Endpoint *segments = nullptr;
        // What answers every other target (the server gives it the test
        // page as well).
        Endpoint *fallback = nullptr;

        // The name of the first that is null, or null when all are set.
        const char *firstMissing() const;
    };

    // Adds every route to the table and sets its fallback.
    static void add(RouteTable *pRoutes, const Endpoints &endpoints);
};

#endif // SERVICEROUTES_H
