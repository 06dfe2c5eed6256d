#ifndef MEDIASERVER_H
#define MEDIASERVER_H

#include "hls/playlisttags.h"

#include <QObject>
#include <QString>

#include <memory>

class CreateHandler;
class HttpServer;
class MoviesHandler;

// What the service serves: the HTTP server with its route table, the movie
// catalogue and the create handler. The catalogue, the create handler and
// the endpoints exist while the server runs; stopping releases them, which
// also ends every running transcode.
class MediaServer : public QObject
{
    Q_OBJECT

public:
    explicit MediaServer(QObject *parent = nullptr);
    ~MediaServer() override;

    // Reads the port, the root folder and allowRemote from the settings.
    // False when the port could not be listened on (errorString() says why).
    bool startServer();
    void stopServer();

    quint16 serverPort() const;
    bool isListening() const;
    QString errorString() const;
    QString rootFolder() const { return m_sRootFolder; }

    // Null while the server is stopped.
    MoviesHandler *movies() const { return m_pMovies; }
    CreateHandler *creator() const { return m_pCreator; }

private:
    struct Endpoints;

    HttpServer *m_pHttp;
    PlaylistTags m_tags;
    QString m_sRootFolder;
    MoviesHandler *m_pMovies;
    CreateHandler *m_pCreator;
    std::unique_ptr<Endpoints> m_pEndpoints;
};

#endif // MEDIASERVER_H
