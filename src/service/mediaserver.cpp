#include "service/mediaserver.h"

#include "api/browsecommand.h"
#include "api/commandendpoint.h"
#include "api/createcommand.h"
#include "api/deletecommand.h"
#include "api/getpathcommand.h"
#include "api/moviesapiendpoint.h"
#include "api/moviescommand.h"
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

#include <QSettings>

// Every endpoint of a running server, and the tables that lead to them.
struct MediaServer::Endpoints
{
    Endpoints(const QString &sRoot, MoviesHandler *pMovies, CreateHandler *pCreator, PlaylistTags *pTags)
        : movies(pMovies)
        , create(pCreator)
        , remove(sRoot, pCreator)
        , testPage(Response::TestPage)
        , moviesApi(pMovies, pCreator)
        , playlist(pMovies, pTags)
        , segments(sRoot)
    {
        // The command words of "/secure?command=WORD".
        commands.add(QStringLiteral("browse"), &browse);
        commands.add(QStringLiteral("getpath"), &getPath);
        commands.add(QStringLiteral("movies"), &movies);
        commands.add(QStringLiteral("create"), &create);
        commands.add(QStringLiteral("delete"), &remove);

        // The route table, in the order in which it matches the raw target.
        router.add(Router::exactly({QStringLiteral("/"), QStringLiteral("/T"), QStringLiteral("/t")}),
                   QStringLiteral("HTTP test"), &testPage);
        router.add(Router::exactly({QStringLiteral("/api/movies")}), QStringLiteral("HTTP api movies"), &moviesApi);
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
