#include "service/mediaserver.h"

#include "api/apiendpoint.h"
#include "api/browseapiendpoint.h"
#include "api/browsecommand.h"
#include "api/commandendpoint.h"
#include "api/createapiendpoint.h"
#include "api/createcommand.h"
#include "api/deleteapiendpoint.h"
#include "api/deletecommand.h"
#include "api/getpathcommand.h"
#include "api/moviesapiendpoint.h"
#include "api/moviescommand.h"
#include "api/presetsapiendpoint.h"
#include "core/logger.h"
#include "core/settings.h"
#include "hls/playlistendpoint.h"
#include "hls/segmentendpoint.h"
#include "http/httpserver.h"
#include "http/pageendpoint.h"
#include "http/response.h"
#include "http/router.h"
#include "library/movieshandler.h"
#include "transcode/createhandler.h"
#include "web/webendpoint.h"

#include <QHostInfo>
#include <QSettings>

namespace {

// The names under which the local network reaches this computer through
// mDNS: the system's host name and the name the service advertises, each
// with ".local".
QStringList localNames()
{
    QStringList names;
    for (const QString &sName : {QHostInfo::localHostName(), QSettings().value(SettingsKey::HostName).toString()}) {
        if (!sName.isEmpty() && !sName.contains(QLatin1Char(' ')))
            names << sName + QStringLiteral(".local");
    }
    return names;
}

} // namespace

// Every endpoint of a running server, and the tables that lead to them.
struct MediaServer::Endpoints
{
    Endpoints(const QString &sRoot, MoviesHandler *pMovies, CreateHandler *pCreator, PlaylistTags *pTags)
        : movies(pMovies)
        , create(pCreator)
        , remove(sRoot, pCreator)
        , testPage(Response::TestPage)
        , moviesApi(pMovies, pCreator)
        , createApi(sRoot, pCreator)
        , deleteApi(sRoot, pCreator)
        , api(localNames())
        , playlist(pMovies, pTags)
        , segments(sRoot)
    {
        // The command words of "/secure?command=WORD".
        commands.add(QStringLiteral("browse"), &browse);
        commands.add(QStringLiteral("getpath"), &getPath);
        commands.add(QStringLiteral("movies"), &movies);
        commands.add(QStringLiteral("create"), &create);
        commands.add(QStringLiteral("delete"), &remove);

        // The JSON API, by path and method.
        api.add(QStringLiteral("/api/movies"), false, QStringLiteral("GET"), &moviesApi);
        api.add(QStringLiteral("/api/movies"), false, QStringLiteral("POST"), &createApi);
        api.add(QStringLiteral("/api/movies"), true, QStringLiteral("DELETE"), &deleteApi);
        api.add(QStringLiteral("/api/browse"), false, QStringLiteral("GET"), &browseApi);
        api.add(QStringLiteral("/api/presets"), false, QStringLiteral("GET"), &presetsApi);

        // The route table, in the order in which it matches the raw target.
        router.add(Router::exactly({QStringLiteral("/"), QStringLiteral("/T"), QStringLiteral("/t")}),
                   QStringLiteral("HTTP test"), &testPage);
        router.add(Router::startingWith(QStringLiteral("/api/")), QStringLiteral("HTTP api"), &api);
        router.add(Router::exactly({WebEndpoint::Prefix}), QStringLiteral("HTTP web"), &web);
        router.add(Router::startingWith(WebEndpoint::Prefix + QLatin1Char('/')), QStringLiteral("HTTP web"), &web);
        router.add(Router::containing(QStringLiteral("/secure")), QStringLiteral("HTTP command"), &commands);
        router.add(Router::containing(QStringLiteral(".m3u8")), QStringLiteral("HTTP playlist"), &playlist);
        router.add(Router::containing(QStringLiteral(".ts")), QStringLiteral("HTTP ts file"), &segments);
        router.setFallback(&testPage);
    }

    BrowseCommand browse;
    GetPathCommand getPath;
    MoviesCommand movies;
    CreateCommand create;
    DeleteCommand remove;
    CommandEndpoint commands;
    PageEndpoint testPage;
    MoviesApiEndpoint moviesApi;
    BrowseApiEndpoint browseApi;
    PresetsApiEndpoint presetsApi;
    CreateApiEndpoint createApi;
    DeleteApiEndpoint deleteApi;
    ApiEndpoint api;
    WebEndpoint web;
    PlaylistEndpoint playlist;
    SegmentEndpoint segments;
    Router router;
};

MediaServer::MediaServer(QObject *parent)
    : QObject(parent)
    , m_pHttp(new HttpServer(this))
    , m_pMovies(nullptr)
    , m_pCreator(nullptr)
{
    m_sRootFolder = QSettings().value(SettingsKey::Root, QString()).toString();
}

MediaServer::~MediaServer()
{
    stopServer();
}

bool MediaServer::startServer()
{
    QSettings settings;
    const int iPort = settings.value(SettingsKey::Port, QString()).toInt();
    const bool bAllowRemote = settings.value(SettingsKey::AllowRemote, false).toBool();
    m_sRootFolder = settings.value(SettingsKey::Root, QString()).toString();

    Logger::info(QStringLiteral("HTTP server started on port %1").arg(iPort));

    if (!m_pMovies)
        m_pMovies = new MoviesHandler(m_sRootFolder, this);
    if (!m_pCreator)
        m_pCreator = new CreateHandler(m_sRootFolder, this);
    if (!m_pEndpoints)
        m_pEndpoints = std::make_unique<Endpoints>(m_sRootFolder, m_pMovies, m_pCreator, &m_tags);

    m_pHttp->setLocalNames(localNames());
    // A port above 65535 is cut to its low 16 bits; 0 lets the system choose.
    return m_pHttp->startServer(static_cast<quint16>(iPort), &m_pEndpoints->router, bAllowRemote);
}

void MediaServer::stopServer()
{
    m_pHttp->stopServer();
    m_pEndpoints.reset();
    // Deleting the create handler also ends every encoder that still runs.
    delete m_pMovies;
    m_pMovies = nullptr;
    delete m_pCreator;
    m_pCreator = nullptr;
}

quint16 MediaServer::serverPort() const
{
    return m_pHttp->serverPort();
}

bool MediaServer::isListening() const
{
    return m_pHttp->isListening();
}

QString MediaServer::errorString() const
{
    return m_pHttp->errorString();
}
