/*
 * Serves a finished movie as one MP4 attachment. answer() refuses a bad name, an unknown movie and
 * an incomplete one, in that order, then has MovieDownloads prepare the file. A file that is ready
 * goes out through made(); one still in the making is held in a BoundedWait, whose callback looks
 * at the state afresh before it answers.
 */
#include "api/downloadapiendpoint.h"

#include "api/apierror.h"
#include "api/movieroutes.h"
#include "core/logger.h"
#include "core/pathguard.h"
#include "http/boundedwait.h"
#include "http/httprequest.h"
#include "http/rangedfile.h"
#include "library/moviecatalogue.h"
#include "library/moviefiles.h"
#include "library/moviename.h"
#include "transcode/moviedownloads.h"
#include "transcode/moviestate.h"
#include "transcode/transcodequeue.h"

#include <QFile>
#include <QUrl>

#include <memory>

DownloadApiEndpoint::DownloadApiEndpoint(const QString &sRootFolder, MovieCatalogue *pMovies, TranscodeQueue *pCreator)
    : m_sRootFolder(sRootFolder)
    , m_pMovies(pMovies)
    , m_pCreator(pCreator)
{
}

QByteArray DownloadApiEndpoint::disposition(const QString &sName)
{
    const QString sFile = sName + QStringLiteral(".mp4");
    QByteArray ascii;
    for (const QChar c : sFile) {
        const ushort u = c.unicode();
        // Each UTF-16 unit outside printable ASCII becomes '_', and so do the quote and the
        // backslash, which would end or escape the quoted string. A movie "Été" gives "_t_.mp4"
        // here and %C3%89t%C3%A9.mp4 in filename*.
        ascii += u >= 0x20 && u < 0x7f && c != QLatin1Char('"') && c != QLatin1Char('\\') ? char(u) : '_';
    }
    return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + QUrl::toPercentEncoding(sFile);
}

HttpAnswer DownloadApiEndpoint::answer(const HttpRequest &request)
{
    const QString sName = MovieRoutes::name(request);
    if (const std::optional<HttpAnswer> refused = ApiError::refusal(MovieName::check(m_sRootFolder, sName)))
        return *refused;
    const Movie *pMovie = m_pMovies->currentMovie(sName);
    if (!pMovie)
        return ApiError::answer(ApiError::Code::NoSuchMovie);
    // Tested before prepare(), so that no MP4 is begun from a movie that still lacks segments.
    if (MovieState(*pMovie, m_pCreator).state() != MovieState::State::Complete)
        return ApiError::answer(ApiError::Code::DownloadNotComplete);

    MovieDownloads *pDownloads = m_pCreator->downloads();
    const QString sFolder = m_sRootFolder + QLatin1Char('/') + sName;
    QString sReason;
    switch (pDownloads->prepare(sFolder, &sReason)) {
    case MovieDownloads::State::Ready:
        return made(request, sName);
    case MovieDownloads::State::Failed:
        return ApiError::answer(ApiError::Code::DownloadFailed);
    case MovieDownloads::State::Making:
        break;
    }
    // Held while it is made, and answered as soon as it is there.
    auto *pWait = new BoundedWait(WaitMs, [this, request, sName, sFolder, pDownloads] {
        // The wait also ends when WaitMs has run out, so the file may still be in the making; the
        // client is then told to ask again after RetryAfterSeconds.
        if (pDownloads->running(sFolder)) {
            using C = ApiError::Code;
            return HttpAnswer::error(ApiError::status(C::DownloadBeingMade), ApiError::message(C::DownloadBeingMade),
                                     {{"Retry-After", QByteArray::number(RetryAfterSeconds)}});
        }
        // Asked only once nothing runs any more; a null reason means that the making did not fail.
        if (!pDownloads->failure(sFolder).isNull())
            return ApiError::answer(ApiError::Code::DownloadFailed);
        return made(request, sName);
    });
    // True as soon as the making has ended, well or badly; the callback above tells the two apart.
    pWait->finishWhen([pDownloads, sFolder] { return !pDownloads->running(sFolder); });
    return HttpAnswer::pending(pWait);
}

HttpAnswer DownloadApiEndpoint::made(const HttpRequest &request, const QString &sName) const
{
    // Below the root as every file of a movie: no link leads out of it.
    const QString sPath = PathGuard::resolveServed(m_sRootFolder, QLatin1Char('/') + sName + QLatin1Char('/') + MovieFiles::Download);
    auto pFile = std::make_shared<QFile>();
    // The file may be gone by now, for instance when the movie was deleted during the wait.
    if (sPath.isNull() || !PathGuard::openRegularFile(pFile.get(), sPath))
        return ApiError::answer(ApiError::Code::NoSuchFile);
    Logger::info(QStringLiteral("HTTP download %1").arg(Logger::clientText(sName)));
    return RangedFile::answer(request, std::move(pFile), "video/mp4",
                              {{"Content-Disposition", disposition(sName)}, {"Cache-Control", "no-cache"}},
                              request.target());
}
