#include "api/moviestreamapiendpoint.h"

#include "api/apierror.h"
#include "api/movieroutes.h"
#include "api/segmentwait.h"
#include "core/logger.h"
#include "core/pathguard.h"
#include "http/httprequest.h"
#include "library/movie.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"
#include "library/moviename.h"
#include "library/moviecatalogue.h"
#include "library/segmentplan.h"
#include "transcode/transcodequeue.h"
#include "transcode/moviestate.h"
#include "transcode/seekabletranscode.h"

#include <QFile>

#include <unistd.h>

namespace {

HttpAnswer streamPlaylistAnswer(const QByteArray &body)
{
    return HttpAnswer::standard(200, "application/vnd.apple.mpegurl", body, {{"Cache-Control", "no-cache"}});
}

} // namespace

MovieStreamApiEndpoint::MovieStreamApiEndpoint(const QString &sRootFolder, MovieCatalogue *pMovies,
                                               const TranscodeQueue *pCreator, int iMaxWaitMs)
    : m_sRootFolder(sRootFolder)
    , m_pMovies(pMovies)
    , m_pCreator(pCreator)
    , m_iMaxWaitMs(iMaxWaitMs)
{
}

HttpAnswer MovieStreamApiEndpoint::answer(const HttpRequest &request)
{
    const QString sName = MovieRoutes::name(request);
    if (const std::optional<HttpAnswer> refused = ApiError::refusal(MovieName::checkFolder(m_sRootFolder, sName)))
        return *refused;
    const QString sFolder = m_sRootFolder + QLatin1Char('/') + sName;
    if (request.routePattern() == MovieRoutes::Stream)
        return playlist(sName, sFolder);
    return segment(request, sName, sFolder, MovieRoutes::file(request));
}

HttpAnswer MovieStreamApiEndpoint::playlist(const QString &sName, const QString &sFolder) const
{
    SeekableTranscode *pTranscode = m_pCreator ? m_pCreator->seekable(sFolder) : nullptr;
    if (pTranscode && !pTranscode->isPlanned()) {
        Logger::info(QStringLiteral("HTTP api playlist of %1 waits for its plan").arg(Logger::clientText(sName)));
        return HttpAnswer::pending(new SegmentWait(pTranscode, SegmentWait::Plan, m_iMaxWaitMs, [sFolder] {
            return wholePlaylist(sFolder);
        }));
    }
    if (pTranscode || MovieFiles::isWebMovie(sFolder))
        return wholePlaylist(sFolder);

    // A movie made by VLC: its own playlist, as the phones' full one.
    const Movie *pMovie = m_pMovies ? m_pMovies->currentMovie(sName) : nullptr;
    if (!pMovie || MovieFolder::listedSegments(pMovie->playlist()).isEmpty())
        return ApiError::answer(ApiError::Code::NoSegmentYet);
    return streamPlaylistAnswer(pMovie->playlist().toUtf8());
}

HttpAnswer MovieStreamApiEndpoint::wholePlaylist(const QString &sFolder)
{
    // Written back as the plan wrote it; a file that is no plan is not served.
    const SegmentPlan plan = SegmentPlan::read(sFolder);
    if (plan.isEmpty())
        return ApiError::answer(ApiError::Code::NoPlan);
    return streamPlaylistAnswer(plan.playlistText().toUtf8());
}

HttpAnswer MovieStreamApiEndpoint::segment(const HttpRequest &request, const QString &sName, const QString &sFolder,
                                           const QString &sFile) const
{
    const int iSegment = MovieFiles::segmentIndex(sFile);
    if (iSegment < 0)
        return ApiError::answer(ApiError::Code::NoSuchSegment);
    const QString sRelative = MovieFiles::path(QLatin1Char('/') + sName, sFile);
    const QString sLabel = request.target();

    SeekableTranscode *pTranscode = m_pCreator ? m_pCreator->seekable(sFolder) : nullptr;
    if (pTranscode || MovieFiles::isWebMovie(sFolder)) {
        // A web movie's segment has its name only once it is whole.
        const SegmentPlan plan = pTranscode && pTranscode->isPlanned() ? pTranscode->plan() : SegmentPlan::read(sFolder);
        if (!plan.isEmpty() && iSegment >= plan.count())
            return ApiError::answer(ApiError::Code::NoSuchSegment);
        const HttpAnswer file = segmentFile(m_sRootFolder, sRelative, sLabel);
        if (file.kind() == HttpAnswer::Kind::File || !pTranscode)
            return file;
        Logger::info(QStringLiteral("HTTP api segment %1 waits for its transcode").arg(Logger::clientText(sLabel)));
        const QString sRoot = m_sRootFolder;
        return HttpAnswer::pending(new SegmentWait(pTranscode, iSegment, m_iMaxWaitMs, [sRoot, sRelative, sLabel] {
            return segmentFile(sRoot, sRelative, sLabel);
        }));
    }

    // A movie made by VLC: a segment is finished once its playlist lists
    // it; VLC creates the file empty and fills it while it encodes.
    const Movie *pMovie = m_pMovies ? m_pMovies->currentMovie(sName) : nullptr;
    if (!pMovie || (pMovie->status() != Movie::CompleteStatus && !pMovie->lists(sFile)))
        return ApiError::answer(ApiError::Code::NoSuchSegment);
    return segmentFile(m_sRootFolder, sRelative, sLabel);
}

HttpAnswer MovieStreamApiEndpoint::segmentFile(const QString &sRootFolder, const QString &sRelative,
                                               const QString &sLabel)
{
    // As the phones' segments: the resolved path must lie below the root
    // (or the folder of a movie that the owner linked into it), and only a
    // regular file is opened.
    const QString sResolved = PathGuard::resolveServed(sRootFolder, sRelative);
    auto pFile = std::make_shared<QFile>();
    if (sResolved.isNull() || !PathGuard::openRegularFile(pFile.get(), sResolved))
        return ApiError::answer(ApiError::Code::NoSuchSegment);
    return HttpAnswer::segment(pFile, pFile->size(), sLabel);
}
