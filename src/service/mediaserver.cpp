/*
 * Builds the served side in the order of its dependencies and takes it down the other way round.
 * startServer() makes the catalogue, the transcode queue and the poster cache, then the endpoints
 * that are handed pointers to them, then opens the port and last turns on DLNA. The HTTP server
 * gets a pointer to the route table inside Endpoints, and the DLNA device one to its file
 * positions, so both must stop before Endpoints is released. Only the HTTP server object and the
 * playlist tags last from one start to the next.
 */
#include "service/mediaserver.h"

#include "api/browseapiendpoint.h"
#include "phone/browsecommand.h"
#include "phone/commandendpoint.h"
#include "api/createapiendpoint.h"
#include "phone/createcommand.h"
#include "api/deleteapiendpoint.h"
#include "phone/deletecommand.h"
#include "phone/getpathcommand.h"
#include "api/downloadapiendpoint.h"
#include "api/fileapiendpoint.h"
#include "api/filepositionsapiendpoint.h"
#include "api/mediaapiendpoint.h"
#include "api/moviefilesapiendpoint.h"
#include "api/moviesapiendpoint.h"
#include "phone/moviescommand.h"
#include "api/moviestreamapiendpoint.h"
#include "api/positionapiendpoint.h"
#include "api/retryapiendpoint.h"
#include "api/posterapiendpoint.h"
#include "api/posterwait.h"
#include "api/segmentwait.h"
#include "api/presetsapiendpoint.h"
#include "core/logger.h"
#include "dlna/dlnadevice.h"
#include "dlna/mediafacts.h"
#include "dlna/sidecarapiendpoint.h"
#include "hls/playlistendpoint.h"
#include "hls/segmentendpoint.h"
#include "http/httpanswer.h"
#include "http/httpserver.h"
#include "http/pageendpoint.h"
#include "http/routetable.h"
#include "library/filepositions.h"
#include "library/moviecatalogue.h"
#include "service/serviceroutes.h"
#include "service/startuptimes.h"
#include "transcode/transcodequeue.h"
#include "media/postercache.h"
#include "web/webendpoint.h"

// Every endpoint of a running server, and the table that leads to them.
struct MediaServer::Endpoints
{
    // Members are built in the order of their declaration below, not of this list. filePositions
    // comes first there, so moviesApi and filePositionsApi can be given its address.
    Endpoints(const ServerSettings &settings, MovieCatalogue *pMovies, TranscodeQueue *pCreator, PosterCache *pPosters,
              PlaylistTags *pTags)
        : movies(pMovies)
        , create(pCreator)
        , remove(settings.sRootFolder, pCreator)
        , testPage(HttpAnswer::TestPage)
        , moviesApi(pMovies, pCreator, Clock::system(), &filePositions)
        , posterApi(pPosters, PosterWait::DefaultMaxWaitMs)
        , movieFilesApi(settings.sRootFolder, pCreator, pPosters, SegmentWait::DefaultMaxWaitMs)
        , createApi(settings.sRootFolder, pCreator)
        , deleteApi(settings.sRootFolder, pCreator)
        , movieStreamApi(settings.sRootFolder, pMovies, pCreator, SegmentWait::DefaultMaxWaitMs)
        , positionApi(settings.sRootFolder, pCreator)
        , retryApi(settings.sRootFolder, pCreator)
        , downloadApi(settings.sRootFolder, pMovies, pCreator)
        , sidecarApi(settings.dlna.sharedFolders)
        , playlist(pMovies, pTags, settings.iPlaylistMaxWaitMs)
        , segments(settings.sRootFolder)
        , routes(settings.http.localNames)
    {
        // The command words of "/secure?command=WORD".
        commands.add(QStringLiteral("browse"), &browse);
        commands.add(QStringLiteral("getpath"), &getPath);
        commands.add(QStringLiteral("movies"), &movies);
        commands.add(QStringLiteral("create"), &create);
        commands.add(QStringLiteral("delete"), &remove);

        // The held listings learn at once of what the queue changes, and
        // look often only while something is being made.
        moviesApi.changes()->setBusy([pCreator] { return pCreator->runningCount() > 0 || !pCreator->queuedFolders().isEmpty(); });
        // Qt ends this connection when either side is destroyed, so the queue, which outlives the
        // endpoints in stopServer(), no longer reaches the listing after they are gone.
        QObject::connect(pCreator, &TranscodeQueue::changed, moviesApi.changes(), &ListingChanges::poke);

        // Every route; the test page answers the rest.
        ServiceRoutes::Endpoints endpoints;
        // The plain names mean the JSON API's endpoints here. The members movies, create, browse
        // and remove are the phones' command words, which are reached through commands alone:
        // endpoints.remove is deleteApi, not remove.
        endpoints.movies = &moviesApi;
        endpoints.create = &createApi;
        endpoints.remove = &deleteApi;
        endpoints.movieStream = &movieStreamApi;
        endpoints.position = &positionApi;
        endpoints.retry = &retryApi;
        endpoints.download = &downloadApi;
        endpoints.browse = &browseApi;
        endpoints.presets = &presetsApi;
        endpoints.media = &mediaApi;
        endpoints.file = &fileApi;
        endpoints.filePositions = &filePositionsApi;
        endpoints.poster = &posterApi;
        endpoints.sidecar = &sidecarApi;
        endpoints.movieFiles = &movieFilesApi;
        endpoints.testPage = &testPage;
        endpoints.web = &web;
        endpoints.commands = &commands;
        endpoints.playlist = &playlist;
        endpoints.segments = &segments;
        // Every target that no route takes gets the test page.
        endpoints.fallback = &testPage;
        ServiceRoutes::add(&routes, endpoints);
    }

    // Where files played as they are were left: read once, kept while the
    // service runs.
    FilePositions filePositions{FilePositions::defaultStoreFile()};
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
    MediaApiEndpoint mediaApi;
    FileApiEndpoint fileApi;
    FilePositionsApiEndpoint filePositionsApi{&filePositions};
    PosterApiEndpoint posterApi;
    MovieFilesApiEndpoint movieFilesApi;
    CreateApiEndpoint createApi;
    DeleteApiEndpoint deleteApi;
    MovieStreamApiEndpoint movieStreamApi;
    PositionApiEndpoint positionApi;
    RetryApiEndpoint retryApi;
    DownloadApiEndpoint downloadApi;
    SidecarApiEndpoint sidecarApi;
    WebEndpoint web;
    PlaylistEndpoint playlist;
    SegmentEndpoint segments;
    // Declared last and so destroyed first, before the endpoints that its routes point to.
    RouteTable routes;
};

// The HTTP server is made once and reused by each start; the other parts stay null until a start
// needs them.
MediaServer::MediaServer(QObject *parent)
    : QObject(parent)
    , m_pHttp(new HttpServer(this))
    , m_pMovies(nullptr)
    , m_pCreator(nullptr)
    , m_pPosters(nullptr)
    , m_pFacts(nullptr)
    , m_pDlna(nullptr)
{
    // Lets rootFolder() answer before the first start. The other settings keep their defaults
    // until startServer() replaces the whole struct.
    m_settings.sRootFolder = ServerSettings::fromSettings().sRootFolder;
}

MediaServer::~MediaServer()
{
    // Must run here: the members, Endpoints among them, are destroyed before QObject deletes its
    // children, so the HTTP server and the DLNA device would outlive the table and positions they
    // point to.
    stopServer();
}

bool MediaServer::startServer()
{
    return startServer(ServerSettings::fromSettings());
}

// Parts that already exist are kept with the settings they were built from, so a new root folder
// takes effect only after stopServer(). When the result is false they also stay, until the caller
// stops the server, as Reelbeam does.
bool MediaServer::startServer(const ServerSettings &settings)
{
    m_settings = settings;
    Logger::info(QStringLiteral("HTTP server started on port %1").arg(settings.iPort));

    // Neither reads the disk yet: the catalogue's first scan starts from
    // the event loop, once the port is open.
    if (!m_pMovies) {
        m_pMovies = new MovieCatalogue(settings.sRootFolder, this);
        if (StartupTimes::isOn()) {
            MovieCatalogue *pMovies = m_pMovies;
            connect(pMovies, &MovieCatalogue::scanned, this, [pMovies] {
                StartupTimes::mark(QStringLiteral("catalogue read (%1 movies)").arg(pMovies->movieNames().size()));
            });
        }
    }
    if (!m_pCreator) {
        m_pCreator = new TranscodeQueue(settings.transcode, this);
        // The movies that the last run of the service left unmade go on,
        // also from the event loop.
        QMetaObject::invokeMethod(m_pCreator, &TranscodeQueue::resumeMovies, Qt::QueuedConnection);
    }
    if (!m_pPosters)
        m_pPosters = new PosterCache(PosterCache::defaultFolder(), this);
    if (!m_pEndpoints)
        m_pEndpoints = std::make_unique<Endpoints>(settings, m_pMovies, m_pCreator, m_pPosters, &m_tags);
    if (!m_pHttp->startServer(settings.iPort, &m_pEndpoints->routes, settings.http))
        return false;
    // Comes after the port is open, because setDlnaEnabled() does nothing more than store the
    // choice while the server is not listening.
    setDlnaEnabled(settings.dlna.bEnabled);
    return true;
}

// A device that runs is ended first in either case, so passing true again rebuilds it from the
// current settings. A choice stored while the server is stopped lasts only until startServer()
// brings its own.
void MediaServer::setDlnaEnabled(bool bEnabled)
{
    m_settings.dlna.bEnabled = bEnabled;
    stopDlna();
    if (!bEnabled || !m_pHttp->isListening())
        return;
    // Kept when DLNA is turned off and on again; stopServer() deletes it, after the device that
    // uses it.
    if (!m_pFacts)
        m_pFacts = new MediaFacts(this);
    ContentDirectory::Sources sources;
    sources.sRootFolder = m_settings.sRootFolder;
    sources.pMovies = m_pMovies;
    sources.pCreator = m_pCreator;
    sources.pPositions = &m_pEndpoints->filePositions;
    sources.pFacts = m_pFacts;
    sources.sharedFolders = m_settings.dlna.sharedFolders;
    // Takes the port from the listener, not from the settings: with iPort 0 the system chooses
    // one, and the settings would still say 0.
    m_pDlna = new DlnaDevice(m_settings.dlna, sources, m_pHttp->serverPort(), this);
    connect(m_pCreator, &TranscodeQueue::changed, m_pDlna, &DlnaDevice::catalogueChanged);
    // A failure is logged and no more: startServer() still returns true, and the device object
    // stays, so dlna() is not null.
    if (!m_pDlna->start())
        Logger::error(QStringLiteral("DLNA media server not started: %1").arg(m_pDlna->errorString()));
}

// Whatever uses a part goes before it: the device and the listener, then the endpoints, then the
// catalogue, queue and posters. Each pointer is set to null, so that the next start builds the
// part anew.
void MediaServer::stopServer()
{
    stopDlna();
    m_pHttp->stopServer();
    m_pEndpoints.reset();
    // Deleting the transcode queue also ends every encoder that still runs.
    delete m_pMovies;
    m_pMovies = nullptr;
    delete m_pCreator;
    m_pCreator = nullptr;
    delete m_pPosters;
    m_pPosters = nullptr;
    delete m_pFacts;
    m_pFacts = nullptr;
}

void MediaServer::stopDlna()
{
    // Deleted at once rather than later, so the device is gone on return, and its connection to
    // the queue with it. A second call deletes null, which does nothing; Reelbeam's stop relies on
    // that, since stopServer() calls this again.
    delete m_pDlna;
    m_pDlna = nullptr;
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
