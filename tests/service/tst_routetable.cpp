/*
 * Checks which endpoint the server's route rows pick for a request, and which status, reason and
 * Allow field a refused request gets instead. The fixture puts a NamedEndpoint into the slots of
 * ServiceRoutes::Endpoints and lets ServiceRoutes::add() fill one RouteTable, so that the answer's
 * body tells which row was taken. Data rows travel as plain columns into routes(), which builds an
 * HttpRequest, passes it to RouteTable::answer() and compares the outcome. Other tests call find()
 * to look at the chosen route itself. An endpoint also keeps the pattern and captures of its last
 * request, so a test has to call answer() before it reads them.
 */
#include "api/movieroutes.h"
#include "http/endpoint.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "http/routetable.h"
#include "service/serviceroutes.h"
#include "testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Answers with its own name, so that a test sees which route took a request.
class NamedEndpoint : public Endpoint
{
public:
    explicit NamedEndpoint(const QByteArray &name)
        : m_name(name)
    {
    }
    // The status is fixed at 200, which is why a routed row expects 200 whatever its endpoint. A
    // refusal has another status and a JSON body, so the two cannot be mixed up.
    HttpAnswer answer(const HttpRequest &request) override
    {
        // Kept by value: the request belongs to the calling test and is gone when that returns,
        // while the endpoint lives on in the fixture.
        m_lastRoute = request.routePattern();
        m_lastCaptures = request.captures();
        return HttpAnswer::standard(200, "text/plain", m_name);
    }
    // What the route table handed over with the last request.
    QString m_lastRoute;
    QStringList m_lastCaptures;

private:
    QByteArray m_name;
};

// The one name the table is given as its own. It lets "mypc.local:8080" pass the API's Host check,
// where the bare "mypc" is refused.
const QStringList kLocalNames = {QStringLiteral("mypc.local")};

// A header field that the request does not carry.
const QByteArray kAbsent;

} // namespace

class TestRouteTable : public QObject
{
    Q_OBJECT

public:
    TestRouteTable();

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus "_data": that one builds the rows,
    // and the plain slot then runs once per row.
    void routes_data();
    void routes();
    void apiTargetNeverReachesPhoneRoutes();
    void patternHandsOverCaptures_data();
    void patternHandsOverCaptures();
    void movieAddressRoutesBack();
    void missingEndpointIsNamed();

private:
    // Declared ahead of m_endpoints and m_routes, which refer to these objects by pointer. Members
    // are destroyed in reverse order, so the endpoints outlive both.
    NamedEndpoint m_moviesApi{"moviesApi"};
    NamedEndpoint m_createApi{"createApi"};
    NamedEndpoint m_deleteApi{"deleteApi"};
    NamedEndpoint m_movieStreamApi{"movieStreamApi"};
    NamedEndpoint m_positionApi{"positionApi"};
    NamedEndpoint m_retryApi{"retryApi"};
    NamedEndpoint m_browseApi{"browseApi"};
    NamedEndpoint m_presetsApi{"presetsApi"};
    NamedEndpoint m_mediaApi{"mediaApi"};
    NamedEndpoint m_fileApi{"fileApi"};
    NamedEndpoint m_filePositionsApi{"filePositionsApi"};
    NamedEndpoint m_downloadApi{"downloadApi"};
    NamedEndpoint m_posterApi{"posterApi"};
    NamedEndpoint m_sidecarApi{"sidecarApi"};
    NamedEndpoint m_movieFilesApi{"movieFilesApi"};
    NamedEndpoint m_testPage{"testPage"};
    NamedEndpoint m_web{"web"};
    NamedEndpoint m_commands{"commands"};
    NamedEndpoint m_playlist{"playlist"};
    NamedEndpoint m_segments{"segments"};
    NamedEndpoint m_fallback{"fallback"};
    // Kept as a member, though the constructor alone fills it, because missingEndpointIsNamed()
    // needs a complete set to start from.
    ServiceRoutes::Endpoints m_endpoints;
    RouteTable m_routes{kLocalNames};
};

// The server's own rows (ServiceRoutes), each leading to an endpoint that
// names itself. The server answers the rest with the test page; here the
// fallback has a name of its own, so that a row can tell a route from the
// fallback.
TestRouteTable::TestRouteTable()
{
    ServiceRoutes::Endpoints &endpoints = m_endpoints;
    // Each slot gets an object of its own. Two slots sharing one would give the same body, and a
    // row leading to the wrong one of them would go unnoticed.
    endpoints.movies = &m_moviesApi;
    endpoints.create = &m_createApi;
    endpoints.remove = &m_deleteApi;
    endpoints.movieStream = &m_movieStreamApi;
    endpoints.position = &m_positionApi;
    endpoints.retry = &m_retryApi;
    endpoints.browse = &m_browseApi;
    endpoints.presets = &m_presetsApi;
    endpoints.media = &m_mediaApi;
    endpoints.file = &m_fileApi;
    endpoints.filePositions = &m_filePositionsApi;
    endpoints.download = &m_downloadApi;
    endpoints.poster = &m_posterApi;
    endpoints.sidecar = &m_sidecarApi;
    endpoints.movieFiles = &m_movieFilesApi;
    endpoints.testPage = &m_testPage;
    endpoints.web = &m_web;
    endpoints.commands = &m_commands;
    endpoints.playlist = &m_playlist;
    endpoints.segments = &m_segments;
    endpoints.fallback = &m_fallback;
    // Comes after the last assignment, so that add() is handed a complete set. A slot still null
    // here is what firstMissing() would name.
    ServiceRoutes::add(&m_routes, endpoints);
}

// Rows are made by two helpers. routed() expects status 200 and leaves reason and Allow empty;
// refused() leaves the endpoint empty, and routes() chooses its checks by that emptiness. A new
// row should therefore go through one of them.
void TestRouteTable::routes_data()
{
    // Qt Test fills a row by position and checks each value's type, so the order and types of
    // these columns must agree with the streaming in both helpers below.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QByteArray>("fetchSite");
    QTest::addColumn<QByteArray>("contentType");
    // The endpoint's name, or the refusal's status, reason and Allow field.
    QTest::addColumn<QByteArray>("endpoint");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("allow");

    const QString G = QStringLiteral("GET");
    // Same value as the helpers' default Host. Rows write it out when they need a later argument,
    // since C++ lets default arguments be left out from the end only.
    const QByteArray ip = "127.0.0.1:8080";
    const QByteArray json = "application/json";
    auto routed = [&](const char *name, const QString &sMethod, const QString &sTarget, const QByteArray &endpoint,
                      const QByteArray &host = "127.0.0.1:8080", const QByteArray &origin = kAbsent,
                      const QByteArray &fetchSite = kAbsent, const QByteArray &contentType = kAbsent) {
        QTest::newRow(name) << sMethod << sTarget << host << origin << fetchSite << contentType << endpoint << 200
                            << QString() << QByteArray();
    };
    // The allow argument comes last because it matters to the 405 rows alone. Elsewhere its
    // default says that no Allow field may come with the refusal.
    auto refused = [&](const char *name, const QString &sMethod, const QString &sTarget, int iStatus,
                       const char *reason, const QByteArray &host = "127.0.0.1:8080",
                       const QByteArray &origin = kAbsent, const QByteArray &fetchSite = kAbsent,
                       const QByteArray &contentType = kAbsent, const QByteArray &allow = kAbsent) {
        QTest::newRow(name) << sMethod << sTarget << host << origin << fetchSite << contentType << QByteArray()
                            << iStatus << QString::fromLatin1(reason) << allow;
    };

    // Phone targets: matched as received, the first route that fits.
    routed("root", G, "/", "testPage");
    routed("T", G, "/T", "testPage");
    routed("t", G, "/t", "testPage");
    // The query is part of what is matched here, so "/?x" is not "/" and ends at the fallback.
    routed("root with a query", G, "/?x", "fallback");
    routed("unknown", G, "/nothing", "fallback");
    routed("phone POST", QStringLiteral("POST"), "/", "fallback");
    routed("web", G, "/web", "web");
    routed("web slash", G, "/web/", "web");
    routed("web file", G, "/web/app.js", "web");
    // Fits both the web row and the .ts row, so the web row has to be tried first. Swapping them
    // would send a script file's neighbour to the segments endpoint.
    routed("web file named .ts", G, "/web/x.ts", "web");
    // A shared beginning is not enough: after "/web" the target must end or go on with a slash.
    routed("webx", G, "/webx", "fallback");
    routed("command", G, "/secure?command=movies", "commands");
    routed("command anywhere", G, "/x/secure", "commands");
    // Ends in ".m3u8" and still is a command, as the next row is one despite its ".ts". The
    // command row must stay ahead of the playlist and segment rows.
    routed("command naming a playlist", G, "/secure?command=x.m3u8", "commands");
    routed("command naming a segment", G, "/secure?command=delete&name=a.ts", "commands");
    routed("playlist", G, "/movie/stream.m3u8", "playlist");
    // Holds ".m3u8" and also ends in ".ts". The playlist must win, so its row has to be tried
    // before the segments' row.
    routed("playlist naming a segment", G, "/movie.ts/stream.m3u8?tag=x.ts", "playlist");
    routed("segment", G, "/movie/stream-001.ts", "segments");
    routed("segment in a query", G, "/x?.ts", "segments");
    routed("api without slash", G, "/api", "fallback");
    // The API's area begins with "/api/", slash included. "/apix/" and the bare "/api" lie outside
    // it and are matched like any phone target.
    routed("apix", G, "/apix/stream.m3u8", "playlist");
    // "%73" is an encoded "s", but phone targets are not decoded, so this does not read as
    // "/secure".
    routed("encoded secure", G, "/%73ecure?command=movies", "fallback");

    // The phones' Host check: only a dotted foreign name is refused.
    routed("no host", G, "/", "testPage", kAbsent);
    // Sends the Host field with nothing in it, unlike the row above, which sends no field. Phone
    // targets accept both; the API refuses both further down.
    routed("empty host", G, "/", "testPage", "");
    routed("bare computer name", G, "/", "testPage", "mypc");
    routed("bare name with port", G, "/movie/stream.m3u8", "playlist", "mypc:8080");
    // Host names compare without regard to case, and a dot at the end is dropped: "MyPC.local."
    // counts as "mypc.local".
    routed("local name", G, "/", "testPage", "MyPC.local.");
    routed("phone localhost", G, "/", "testPage", "localhost:8080");
    // The colons inside the brackets belong to the address; the port starts after the closing
    // bracket.
    routed("phone ipv6", G, "/", "testPage", "[::1]:8080");
    refused("dotted foreign name", G, "/", 403, "Host not allowed", "evil.example.com");
    refused("foreign name, segment", G, "/movie/stream-001.ts", 403, "Host not allowed", "rebind.example:8080");
    // Refused although no route but the fallback would fit, so the Host check does not depend on
    // the target being known.
    refused("foreign name, fallback", G, "/nothing", 403, "Host not allowed", "a.b");

    // The API: exact paths, decoded, without the query.
    routed("api movies", G, "/api/movies", "moviesApi");
    routed("api movies with a query", G, "/api/movies?x=1", "moviesApi");
    // "%6D" is an encoded "m". API paths are decoded before matching, the opposite of "/%73ecure"
    // above.
    routed("api decoded", G, "/api/%6Dovies", "moviesApi");
    routed("api browse", G, "/api/browse?dir=%2Fhome", "browseApi");
    routed("api presets", G, "/api/presets", "presetsApi");
    routed("api create", QStringLiteral("POST"), "/api/movies", "createApi", ip, kAbsent, kAbsent, json);
    // The media type is compared without regard to case, and what follows the semicolon is
    // ignored, including the space before it.
    routed("api create with charset", QStringLiteral("POST"), "/api/movies", "createApi", ip, kAbsent, kAbsent,
           "Application/JSON ; charset=utf-8");
    routed("api delete", QStringLiteral("DELETE"), "/api/movies/Film", "deleteApi", ip, kAbsent, kAbsent, json);
    // ".." is an ordinary movie name to the table. It is not resolved as a step up, which would
    // turn the path into "/api/" and lose the route.
    routed("api delete dots", QStringLiteral("DELETE"), "/api/movies/..", "deleteApi", ip, kAbsent, kAbsent, json);
    // One movie's stream and position: one name, then what of it.
    routed("api stream playlist", G, "/api/movies/Film/stream.m3u8", "movieStreamApi");
    routed("api stream segment", G, "/api/movies/Film/stream-001.ts", "movieStreamApi");
    // "%30%30%31" decodes to "001", so the number is checked on the decoded text as well.
    routed("api stream segment, name decoded", G, "/api/movies/My%20Film/stream-%30%30%31.ts", "movieStreamApi");
    routed("api stream name with dots", G, "/api/movies/../stream.m3u8", "movieStreamApi");
    // The first "stream.m3u8" is the movie's name and the second its file. Position in the path
    // decides, not the text.
    routed("api stream name holding the file", G, "/api/movies/stream.m3u8/stream.m3u8", "movieStreamApi");
    routed("api position", QStringLiteral("PUT"), "/api/movies/Film/position", "positionApi", ip, kAbsent, kAbsent,
           json);
    routed("api retry", QStringLiteral("POST"), "/api/movies/Film/retry", "retryApi", ip, kAbsent, kAbsent, json);
    // A file's streams and poster; a movie's master, subtitles and pictures.
    routed("api media", G, "/api/media?file=%2Fv%2Fa.mkv", "mediaApi");
    routed("api file", G, "/api/file?file=%2Fv%2Fa.mp4", "fileApi");
    routed("api download", G, "/api/movies/Film/download", "downloadApi");
    routed("api positions", G, "/api/positions", "filePositionsApi");
    routed("api poster", G, "/api/poster?file=%2Fv%2Fa.mkv", "posterApi");
    routed("api sidecar", G, "/api/sidecar?file=%2Fv%2Fa.mkv&n=0", "sidecarApi");
    routed("api master", G, "/api/movies/Film/master.m3u8", "movieFilesApi");
    routed("api subtitle playlist", G, "/api/movies/Film/subs-0.m3u8", "movieFilesApi");
    routed("api subtitles", G, "/api/movies/Film/subs-12.vtt", "movieFilesApi");
    // The route asks for digits and no more. Whether "01" names an existing subtitle is left to
    // the endpoint.
    routed("api subtitles, odd number", G, "/api/movies/Film/subs-01.vtt", "movieFilesApi");
    routed("api movie poster", G, "/api/movies/My%20Film/poster.jpg", "movieFilesApi");
    routed("api thumbnails", G, "/api/movies/Film/thumbs.vtt", "movieFilesApi");
    routed("api thumbnail sheet", G, "/api/movies/Film/thumbs-3.jpg", "movieFilesApi");
    routed("api poster name with dots", G, "/api/movies/../poster.jpg", "movieFilesApi");
    routed("api same origin", G, "/api/movies", "moviesApi", ip, "http://127.0.0.1:8080", "same-origin");
    // A Host without a port means port 80 for http, so this Origin is the server's own even though
    // the texts differ.
    routed("api origin default port", G, "/api/movies", "moviesApi", "127.0.0.1", "http://127.0.0.1:80");
    // Browsers send "none" when the user opens the address directly, for instance from a bookmark,
    // so no other site is involved.
    routed("api fetch site none", G, "/api/movies", "moviesApi", ip, kAbsent, "none");
    routed("api localhost", G, "/api/presets", "presetsApi", "localhost");
    routed("api local name", G, "/api/presets", "presetsApi", "mypc.local:8080");
    routed("api ipv6", G, "/api/presets", "presetsApi", "[::1]:8080");

    refused("api unknown", G, "/api/nothing", 404, "No such resource");
    // With its slash the target belongs to the API and gets the API's 404, where "/api" went to
    // the phones' fallback.
    refused("api root", G, "/api/", 404, "No such resource");
    refused("api movies slash", G, "/api/movies/", 404, "No such resource");
    // The empty name after the slash does not fit the "*" of the delete route. The path therefore
    // counts as unknown: 404, not 405.
    refused("api delete movies slash", QStringLiteral("DELETE"), "/api/movies/", 404, "No such resource", ip,
            kAbsent, kAbsent, json);
    // Listing and creating share this path, so Allow names the methods of both routes. An unknown
    // method on a known path gives 405; an unknown path gives 404.
    refused("api delete movies", QStringLiteral("DELETE"), "/api/movies", 405, "Method not allowed", ip, kAbsent,
            kAbsent, json, "GET, POST");
    // Would be a segment by its ending if it were a phone target. Below "/api/" the endings mean
    // nothing by themselves.
    refused("api movies.ts", G, "/api/movies.ts", 404, "No such resource");
    refused("api segment name", G, "/api/movie/stream-001.ts", 404, "No such resource");
    refused("api playlist name", G, "/api/movie/stream.m3u8", 404, "No such resource");
    refused("api secure", G, "/api/secure?command=movies", 404, "No such resource");
    refused("api put", QStringLiteral("PUT"), "/api/movies", 405, "Method not allowed", ip, kAbsent, kAbsent, json,
            "GET, POST");
    // No route takes OPTIONS, so a browser's preflight request is turned down like any other
    // unsupported method.
    refused("api options", QStringLiteral("OPTIONS"), "/api/movies", 405, "Method not allowed", ip, kAbsent, kAbsent,
            kAbsent, "GET, POST");
    refused("api get below movies", G, "/api/movies/Film", 405, "Method not allowed", ip, kAbsent, kAbsent, kAbsent,
            "DELETE");
    // Each path below /api/movies says which methods it takes.
    refused("api delete deeper", QStringLiteral("DELETE"), "/api/movies/a/b", 404, "No such resource", ip, kAbsent,
            kAbsent, json);
    refused("api delete the playlist", QStringLiteral("DELETE"), "/api/movies/Film/stream.m3u8", 405,
            "Method not allowed", ip, kAbsent, kAbsent, json, "GET");
    refused("api put the playlist", QStringLiteral("PUT"), "/api/movies/Film/stream.m3u8", 405, "Method not allowed",
            ip, kAbsent, kAbsent, json, "GET");
    refused("api post a segment", QStringLiteral("POST"), "/api/movies/Film/stream-001.ts", 405,
            "Method not allowed", ip, kAbsent, kAbsent, json, "GET");
    refused("api get the position", G, "/api/movies/Film/position", 405, "Method not allowed", ip, kAbsent, kAbsent,
            kAbsent, "PUT");
    refused("api delete the position", QStringLiteral("DELETE"), "/api/movies/Film/position", 405,
            "Method not allowed", ip, kAbsent, kAbsent, json, "PUT");
    refused("api put a movie", QStringLiteral("PUT"), "/api/movies/Film", 405, "Method not allowed", ip, kAbsent,
            kAbsent, json, "DELETE");
    // Known path and right method, but no Content-Type: this is the step that gives 415.
    refused("api put without type", QStringLiteral("PUT"), "/api/movies/Film/position", 415,
            "Content-Type must be application/json");
    // The content type is right here, so the refusal can come from the site check alone.
    refused("api cross-site position", QStringLiteral("PUT"), "/api/movies/Film/position", 403,
            "Not allowed from another site", ip, kAbsent, "cross-site", json);
    refused("api cross-site segment", G, "/api/movies/Film/stream-001.ts", 403, "Not allowed from another site", ip,
            kAbsent, "cross-site");
    // Anything else below a movie is nothing.
    refused("api other file of a movie", G, "/api/movies/Film/params.txt", 404, "No such resource");
    refused("api movie's log", G, "/api/movies/Film/logVLC.log", 404, "No such resource");
    refused("api whole playlist", G, "/api/movies/Film/whole.m3u8", 404, "No such resource");
    refused("api playlist deeper", G, "/api/movies/a/b/stream.m3u8", 404, "No such resource");
    // Two slashes in a row leave the name empty, and an empty name fits no route.
    refused("api playlist without name", G, "/api/movies//stream.m3u8", 404, "No such resource");
    refused("api segment without number", G, "/api/movies/Film/stream-.ts", 404, "No such resource");
    refused("api segment deeper", G, "/api/movies/Film/x/stream-001.ts", 404, "No such resource");
    refused("api playlist with a slash after", G, "/api/movies/Film/stream.m3u8/", 404, "No such resource");
    refused("api position deeper", QStringLiteral("PUT"), "/api/movies/a/b/position", 404, "No such resource", ip,
            kAbsent, kAbsent, json);
    // "a%2F" decodes to "a/". A slash cannot be part of a name even when encoded, so the one-name
    // route does not take it.
    refused("api delete encoded slash", QStringLiteral("DELETE"), "/api/movies/a%2F", 404, "No such resource", ip,
            kAbsent, kAbsent, json);
    // Decoded, the name is "a/b", which would be two path parts where the route has room for one.
    refused("api encoded slash in a name", G, "/api/movies/a%2Fb/stream.m3u8", 404, "No such resource");
    refused("api post media", QStringLiteral("POST"), "/api/media", 405, "Method not allowed", ip, kAbsent, kAbsent,
            json, "GET");
    refused("api delete poster", QStringLiteral("DELETE"), "/api/poster", 405, "Method not allowed", ip, kAbsent,
            kAbsent, json, "GET");
    refused("api put master", QStringLiteral("PUT"), "/api/movies/Film/master.m3u8", 405, "Method not allowed", ip,
            kAbsent, kAbsent, json, "GET");
    refused("api delete subtitles", QStringLiteral("DELETE"), "/api/movies/Film/subs-0.vtt", 405,
            "Method not allowed", ip, kAbsent, kAbsent, json, "GET");
    refused("api post movie poster", QStringLiteral("POST"), "/api/movies/Film/poster.jpg", 405, "Method not allowed",
            ip, kAbsent, kAbsent, json, "GET");
    refused("api put thumbnails", QStringLiteral("PUT"), "/api/movies/Film/thumbs.vtt", 405, "Method not allowed", ip,
            kAbsent, kAbsent, json, "GET");
    refused("api delete a sheet", QStringLiteral("DELETE"), "/api/movies/Film/thumbs-0.jpg", 405,
            "Method not allowed", ip, kAbsent, kAbsent, json, "GET");
    refused("api cross-site poster", G, "/api/poster?file=%2Fv%2Fa.mkv", 403, "Not allowed from another site", ip,
            kAbsent, "cross-site");
    refused("api other origin media", G, "/api/media?file=%2Fv%2Fa.mkv", 403, "Not allowed from another site", ip,
            "http://evil.example");
    refused("api media below", G, "/api/media/x", 404, "No such resource");
    refused("api post file", QStringLiteral("POST"), "/api/file", 405, "Method not allowed", ip, kAbsent, kAbsent,
            json, "GET");
    refused("api cross-site sidecar", G, "/api/sidecar?file=%2Fv%2Fa.mkv&n=0", 403, "Not allowed from another site",
            ip, kAbsent, "cross-site");
    refused("api subtitles without number", G, "/api/movies/Film/subs-.vtt", 404, "No such resource");
    refused("api subtitles as srt", G, "/api/movies/Film/subs-0.srt", 404, "No such resource");
    refused("api subtitles deeper", G, "/api/movies/a/b/subs-0.vtt", 404, "No such resource");
    refused("api sheet without number", G, "/api/movies/Film/thumbs-.jpg", 404, "No such resource");
    refused("api poster as png", G, "/api/movies/Film/poster.png", 404, "No such resource");
    refused("api poster deeper", G, "/api/movies/Film/x/poster.jpg", 404, "No such resource");
    refused("api master without name", G, "/api/movies//master.m3u8", 404, "No such resource");
    refused("api subtitles list file", G, "/api/movies/Film/subtitles.json", 404, "No such resource");
    refused("api post presets", QStringLiteral("POST"), "/api/presets", 405, "Method not allowed", ip, kAbsent,
            kAbsent, json, "GET");
    // Methods are compared by case, as HTTP defines them: "get" is not "GET", although the path is
    // known.
    refused("api lower case method", QStringLiteral("get"), "/api/movies", 405, "Method not allowed", ip, kAbsent,
            kAbsent, kAbsent, "GET, POST");
    refused("api not utf-8", G, "/api/%FF", 400, "Path is not UTF-8");
    // These two bytes are an overlong form of "/", which UTF-8 forbids. The path is refused
    // instead of being read as one with another slash.
    refused("api overlong utf-8", G, "/api/%C0%AF", 400, "Path is not UTF-8");
    refused("api no host", G, "/api/movies", 403, "Host not allowed", kAbsent);
    refused("api empty host", G, "/api/movies", 403, "Host not allowed", "");
    refused("api foreign host", G, "/api/movies", 403, "Host not allowed", "evil.example:8080");
    // Accepted for phone targets, which let undotted names through. The API takes IP addresses,
    // localhost and the names given to the table.
    refused("api bare name", G, "/api/movies", 403, "Host not allowed", "mypc");
    refused("api numeric name", G, "/api/movies", 403, "Host not allowed", "2130706433");
    // Both the Host and the path are wrong. The 403 shows that the Host is checked before the path
    // is decoded, which alone would give 400.
    refused("api host before path", G, "/api/%FF", 403, "Host not allowed", "evil.example");
    refused("api cross-site", G, "/api/movies", 403, "Not allowed from another site", ip, kAbsent, "cross-site");
    // "same-site" covers sibling hosts of one domain, which are still another origin, so it is
    // refused like "cross-site".
    refused("api same-site", G, "/api/browse", 403, "Not allowed from another site", ip, kAbsent, "same-site");
    refused("api other origin", G, "/api/movies", 403, "Not allowed from another site", ip, "http://evil.example");
    // The text "null", which browsers send for an origin they will not name. It is a field with a
    // value, unlike kAbsent, and matches no host.
    refused("api null origin", G, "/api/presets", 403, "Not allowed from another site", ip, "null");
    // The port is part of an origin: 9090 against the Host's 8080 is another site, though the
    // address is the same.
    refused("api origin other port", G, "/api/presets", 403, "Not allowed from another site", ip,
            "http://127.0.0.1:9090");
    refused("api cross-site create", QStringLiteral("POST"), "/api/movies", 403, "Not allowed from another site", ip,
            kAbsent, "cross-site", json);
    refused("api create without type", QStringLiteral("POST"), "/api/movies", 415,
            "Content-Type must be application/json");
    refused("api create as text", QStringLiteral("POST"), "/api/movies", 415, "Content-Type must be application/json",
            ip, kAbsent, kAbsent, "text/plain");
    // A plain web form can send this type and text/plain to another site without a preflight, but
    // not application/json. Asking for JSON keeps such forms out.
    refused("api create as form", QStringLiteral("POST"), "/api/movies", 415,
            "Content-Type must be application/json", ip, kAbsent, kAbsent, "application/x-www-form-urlencoded");
    // Starts with the wanted type, so a comparison of beginnings would let it through. The whole
    // type must match.
    refused("api create json-like", QStringLiteral("POST"), "/api/movies", 415,
            "Content-Type must be application/json", ip, kAbsent, kAbsent, "application/jsonp");
    // Deleting needs the type too, even though the request has no body.
    refused("api delete without type", QStringLiteral("DELETE"), "/api/movies/Film", 415,
            "Content-Type must be application/json");
}

// Turns one row into a request and checks the answer in one of two ways: a routed row by the
// endpoint's name in the body, a refused row by the JSON error and the Allow field.
void TestRouteTable::routes()
{
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, fetchSite);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, endpoint);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(QByteArray, allow);

    QHash<QByteArray, QByteArray> fields;
    // isNull(), not isEmpty(): an empty value is still to be sent as a field, and the empty-host
    // rows depend on that difference.
    if (!host.isNull())
        fields.insert("host", host);
    if (!origin.isNull())
        fields.insert("origin", origin);
    if (!fetchSite.isNull())
        fields.insert("sec-fetch-site", fetchSite);
    if (!contentType.isNull())
        fields.insert("content-type", contentType);
    // Without fields the request is what a phone sends: its line alone.
    const HttpRequest request = fields.isEmpty() ? HttpRequest(method, target)
                                                 : HttpRequest(method, target, fields, QByteArray());

    const HttpAnswer answer = m_routes.answer(request);
    QCOMPARE(answer.kind(), HttpAnswer::Kind::Bytes);
    QCOMPARE(answer.status(), status);
    // A named endpoint ends the test here, since its plain-text body has no error to read. The
    // status was compared before, for both kinds of row.
    if (!endpoint.isEmpty()) {
        QCOMPARE(answer.body(), endpoint);
        return;
    }
    QCOMPARE(answer.form(), HttpAnswer::Form::Standard);
    QCOMPARE(answer.contentType(), QByteArray("application/json"));
    // A body that is not JSON gives an empty object here, so the comparison of the reason fails
    // and nothing crashes.
    const QJsonObject body = QJsonDocument::fromJson(answer.body()).object();
    QCOMPARE(body.value(QStringLiteral("errorMessage")).toString(), reason);
    // Stays null if the answer has no Allow field. Null and empty byte arrays compare equal, so
    // rows without an expected Allow also fail when one turns up.
    QByteArray allowField;
    for (const auto &field : answer.fields()) {
        if (field.first == "Allow")
            allowField = field.second;
    }
    QCOMPARE(allowField, allow);
}

// find() gives the route itself: an /api/ target is never matched against
// the routes of phone targets, whatever it holds.
void TestRouteTable::apiTargetNeverReachesPhoneRoutes()
{
    // Without the "/api/" rule each of these would fit a phone route: by its ending, by "/secure",
    // or by looking like a web path.
    for (const char *target : {"/api/x.ts", "/api/x.m3u8", "/api/secure", "/api/web/x", "/api/%2E%2E/x.ts"}) {
        const HttpRequest request(QStringLiteral("GET"), QString::fromLatin1(target),
                                  {{"host", "127.0.0.1"}}, QByteArray());
        // No route is found, yet the answer is 404 and not the fallback's 200. The fallback serves
        // phone targets and must not take over unknown API paths.
        QVERIFY2(!m_routes.find(request), target);
        QCOMPARE(m_routes.answer(request).status(), 404);
    }
    const HttpRequest movies(QStringLiteral("GET"), QStringLiteral("/api/movies"), {{"host", "127.0.0.1"}}, {});
    const RouteTable::Route *pRoute = m_routes.find(movies);
    QVERIFY(pRoute);
    QCOMPARE(pRoute->pEndpoint, &m_moviesApi);
    // A phone target's route, found as received.
    const RouteTable::Route *pSegment = m_routes.find(HttpRequest(QStringLiteral("GET"), QStringLiteral("/a/b.ts")));
    QVERIFY(pSegment);
    // The log line belongs to the route, so it identifies the row without asking the endpoint.
    QCOMPARE(pSegment->sLogLine, QStringLiteral("HTTP ts file"));
}

// What a route's "*" stood for reaches its endpoint, decoded, with the path
// as written that matched, so that no endpoint splits its path again.
void TestRouteTable::patternHandsOverCaptures_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QStringList>("captures");

    QTest::newRow("delete") << "DELETE" << "/api/movies/Film%20%C3%A9" << MovieRoutes::Movie
                            << QStringList{QStringLiteral("Film \u00e9")};
    QTest::newRow("playlist") << "GET" << "/api/movies/Film/stream.m3u8" << MovieRoutes::Stream
                              << QStringList{QStringLiteral("Film")};
    // Two stars give two captures, in path order. The number stays text, so "004" keeps its zeros,
    // and the ".ts" inside the movie's name does not disturb the split.
    QTest::newRow("segment") << "GET" << "/api/movies/A.ts/stream-004.ts" << MovieRoutes::Segment
                             << QStringList{QStringLiteral("A.ts"), QStringLiteral("004")};
    QTest::newRow("subtitles") << "GET" << "/api/movies/Film/subs-12.vtt" << MovieRoutes::SubtitleText
                               << QStringList{QStringLiteral("Film"), QStringLiteral("12")};
    QTest::newRow("position") << "PUT" << "/api/movies/%2E%2E/position" << MovieRoutes::Position
                              << QStringList{QStringLiteral("..")};
    // A phone route is an ending to look for and has no "*", so its capture list is empty.
    QTest::newRow("phone route: none") << "GET" << "/Film/stream.m3u8" << ".m3u8" << QStringList();
}

// The content type goes with every row because the PUT and DELETE rows would be refused with 415
// without it; the GET rows are not affected by it.
void TestRouteTable::patternHandsOverCaptures()
{
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(QString, route);
    QFETCH(QStringList, captures);

    const HttpRequest request(method, target, {{"host", "127.0.0.1"}, {"content-type", "application/json"}}, {});
    const RouteTable::Route *pRoute = m_routes.find(request);
    QVERIFY(pRoute);
    // Has to run before the endpoint is read: find() picks the route, but answer() is what calls
    // the endpoint and so fills the two members.
    QCOMPARE(m_routes.answer(request).status(), 200);
    // The cast holds because the constructor puts nothing but NamedEndpoint objects into the
    // table. A different endpoint type there would make it undefined behaviour.
    const auto *pEndpoint = static_cast<NamedEndpoint *>(pRoute->pEndpoint);
    QCOMPARE(pEndpoint->m_lastRoute, route);
    QCOMPARE(pEndpoint->m_lastCaptures, captures);
}

// An address written from a route's path is taken by that route, and gives
// the endpoint the name it was made from.
void TestRouteTable::movieAddressRoutesBack()
{
    // Holds characters that mean something in an address: unencoded, "#" would start a fragment,
    // "?" a query and "%" an escape. The accented letter takes two bytes in UTF-8.
    const QString sName = QStringLiteral("Kid's film #b 100% \u00e9?");
    // These are GET routes with the movie's name as their one capture, so the name alone is enough
    // to write the address.
    for (const QString &sRoute : {MovieRoutes::Stream, MovieRoutes::Master, MovieRoutes::Poster, MovieRoutes::Thumbnails}) {
        const QString sAddress = MovieRoutes::address(sRoute, sName);
        QVERIFY2(!sAddress.contains(QLatin1Char(' ')) && !sAddress.contains(QLatin1Char('#')), qPrintable(sAddress));
        const HttpRequest request(QStringLiteral("GET"), sAddress, {{"host", "127.0.0.1"}}, {});
        QVERIFY(m_routes.find(request));
        QCOMPARE(m_routes.answer(request).status(), 200);
        const auto *pEndpoint = static_cast<NamedEndpoint *>(m_routes.find(request)->pEndpoint);
        QCOMPARE(pEndpoint->m_lastRoute, sRoute);
        // value(0) gives an empty string for an empty list, so a lost capture fails the comparison
        // and does not stop the program.
        QCOMPARE(pEndpoint->m_lastCaptures.value(0), sName);
    }
    // The round trip would also pass if both directions shared a mistake, so one address is pinned
    // as text: a space is written "%20", not "+".
    QCOMPARE(MovieRoutes::address(MovieRoutes::Stream, QStringLiteral("A b")), QStringLiteral("/api/movies/A%20b/stream.m3u8"));
}

// An endpoint left out when the server fills the routes is named before
// any request could reach its null.
void TestRouteTable::missingEndpointIsNamed()
{
    QVERIFY(!m_endpoints.firstMissing());
    // Works on a copy, because the fixture's own set is shared with the other tests and must stay
    // complete.
    ServiceRoutes::Endpoints endpoints = m_endpoints;
    endpoints.movieStream = nullptr;
    endpoints.fallback = nullptr;
    // Two slots are empty and the earlier one is named. Wrapping both sides in QByteArray compares
    // the text, not the pointers, and a null result becomes an empty array that does not match.
    QCOMPARE(QByteArray(endpoints.firstMissing()), QByteArray("movieStream"));
    // With this slot filled again the search goes on to the fallback, which shows that it does not
    // stop at the slots before it.
    endpoints.movieStream = &m_movieStreamApi;
    QCOMPARE(QByteArray(endpoints.firstMissing()), QByteArray("fallback"));
}

REELBEAM_TEST_MAIN(TestRouteTable)
#include "tst_routetable.moc"
