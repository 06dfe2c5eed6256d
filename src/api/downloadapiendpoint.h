#ifndef DOWNLOADAPIENDPOINT_H
#define DOWNLOADAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QByteArray>
#include <QString>

class MovieCatalogue;
class TranscodeQueue;

// GET /api/movies/NAME/download: a complete movie as one MP4 for offline
// viewing (MovieDownloads makes it once, from the kept segments), named for
// the movie (Content-Disposition), with its length and byte ranges so that a
// download that broke off goes on. The first request waits up to WaitMs
// while it is made, then gets 503 with Retry-After; a movie that is not
// complete gets 409: never a file cut short.
class DownloadApiEndpoint : public Endpoint
{
public:
    static constexpr int WaitMs = 60000;
    static constexpr int RetryAfterSeconds = 5;

    DownloadApiEndpoint(const QString &sRootFolder, MovieCatalogue *pMovies, TranscodeQueue *pCreator);
    HttpAnswer answer(const HttpRequest &request) override;

    // "attachment; filename=..." for the movie: an ASCII name for every
    // client, and the name itself in UTF-8 (RFC 6266).
    static QByteArray disposition(const QString &sName);

private:
    HttpAnswer made(const HttpRequest &request, const QString &sName) const;

    QString m_sRootFolder;
    MovieCatalogue *m_pMovies;
    TranscodeQueue *m_pCreator;
};

#endif // DOWNLOADAPIENDPOINT_H
