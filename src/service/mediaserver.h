#ifndef MEDIASERVER_H
#define MEDIASERVER_H

#include "hls/playlisttags.h"
#include "service/serversettings.h"

#include <QObject>
#include <QString>

#include <memory>

class DlnaDevice;
class MediaFacts;
class TranscodeQueue;
class HttpServer;
class MovieCatalogue;
class PosterCache;

// What the service serves: the HTTP server with its route table, the movie
// catalogue and the transcode queue. The catalogue, the transcode queue and
// the endpoints exist while the server runs, with the poster cache
// (PosterCache::defaultFolder()); stopping releases them, which also ends
// every running transcode. The server listens before the
// catalogue has been read: the catalogue's first scan runs from the event
// loop, and what needs the catalogue waits for it.
class MediaServer : public QObject
{
    Q_OBJECT

public:
    explicit MediaServer(QObject *parent = nullptr);
    ~MediaServer() override;

    // Starts with the settings file's settings, or with the given ones.
    // False when the port could not be listened on (errorString() says why).
    bool startServer();
    bool startServer(const ServerSettings &settings);
    void stopServer();

    quint16 serverPort() const;
    bool isListening() const;
    QString errorString() const;
    QString rootFolder() const { return m_settings.sRootFolder; }
    const ServerSettings &settings() const { return m_settings; }

    // Null while the server is stopped.
    MovieCatalogue *movies() const { return m_pMovies; }
    TranscodeQueue *creator() const { return m_pCreator; }
    // The posters of Browse's files, and of movies that lack one.
    PosterCache *posters() const { return m_pPosters; }
    // The UPnP AV media server; null while it is off or the server stopped.
    DlnaDevice *dlna() const { return m_pDlna; }

    // Turns the UPnP AV media server on or off, leaving the rest running.
    void setDlnaEnabled(bool bEnabled);
    // Ends the media server's announcements (until the next start), before
    // the other advertiser stops and the listener closes.
    void stopDlna();

private:
    struct Endpoints;

    HttpServer *m_pHttp;
    PlaylistTags m_tags;
    ServerSettings m_settings;
    MovieCatalogue *m_pMovies;
    TranscodeQueue *m_pCreator;
    PosterCache *m_pPosters;
    MediaFacts *m_pFacts;
    DlnaDevice *m_pDlna;
    std::unique_ptr<Endpoints> m_pEndpoints;
};

#endif // MEDIASERVER_H
