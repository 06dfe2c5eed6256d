/*
 * Serves the files that go with a movie's video, and waits for those still being made. answer()
 * checks the movie's name, then picks a method by the route's pattern. Each of them either serves
 * the file from the folder at once or returns a pending wait with a callback that serves it later.
 * Those callbacks capture strings by value and call static functions, so they do not depend on the
 * endpoint. The state of a folder's transcode, asked of the queue, decides between serving,
 * waiting and 404.
 */
#include "api/moviefilesapiendpoint.h"

#include "api/apierror.h"
#include "api/fileanswer.h"
#include "api/mediapath.h"
#include "api/movieroutes.h"
#include "api/posterwait.h"
#include "api/segmentwait.h"
#include "api/subtitlewait.h"
#include "core/logger.h"
#include "http/httprequest.h"
#include "library/masterplaylist.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"
#include "library/moviename.h"
#include "library/subtitletracks.h"
#include "media/postercache.h"
#include "transcode/transcodequeue.h"
#include "transcode/seekabletranscode.h"

#include <QFileInfo>

namespace {

constexpr ApiError::Code kNoSuchFile = ApiError::Code::NoSuchFile;

// Whether anything is there, a broken link included: what is there is
// served or refused, never replaced.
bool movieFileIsThere(const QString &sPath)
{
    // exists() follows a link and is false when its target is gone, so isSymLink() is needed to
    // see a broken one.
    const QFileInfo info(sPath);
    return info.exists() || info.isSymLink();
}

// The value of the first "file" entry in the folder's parameters. Parameters that cannot be
// parsed, or that have no such entry, give an empty string, which MediaPath::check() answers with
// Empty, so poster() needs no case for it.
QString movieInput(const QString &sFolder)
{
    MovieFolder::Entries entries;
    if (!MovieFolder::parseParams(MovieFolder::readParams(sFolder), &entries))
        return QString();
    for (const auto &entry : std::as_const(entries)) {
        if (entry.first == QLatin1String("file"))
            return entry.second;
    }
    return QString();
}

} // namespace

MovieFilesApiEndpoint::MovieFilesApiEndpoint(const QString &sRootFolder, const TranscodeQueue *pCreator,
                                             PosterCache *pPosters, int iMaxWaitMs)
    : m_sRootFolder(sRootFolder)
    , m_pCreator(pCreator)
    , m_pPosters(pPosters)
    , m_iMaxWaitMs(iMaxWaitMs)
{
}

HttpAnswer MovieFilesApiEndpoint::answer(const HttpRequest &request)
{
    // The name is checked before any path is built from it; the methods below rely on that and do
    // not check it again.
    const QString sName = MovieRoutes::name(request);
    if (const std::optional<HttpAnswer> refused = ApiError::refusal(MovieName::checkFolder(m_sRootFolder, sName)))
        return *refused;
    const QString sFolder = m_sRootFolder + QLatin1Char('/') + sName;
    const QString sFile = MovieRoutes::file(request);
    const QString sRelative = MovieFiles::path(QLatin1Char('/') + sName, sFile);

    const QString sRoute = request.routePattern();
    if (sRoute == MovieRoutes::Master)
        return master(sName, sFolder);
    if (sRoute == MovieRoutes::Poster)
        return poster(sName, sFolder);
    if (sRoute == MovieRoutes::Thumbnails)
        return FileAnswer::served(m_sRootFolder, sRelative, FileAnswer::WebVttType, FileAnswer::NoCache, kNoSuchFile);
    // The route's "*" takes other text than a sheet's number, so the name is parsed as well. One
    // that gives a negative index falls through to the track test and from there to the 404.
    if (sRoute == MovieRoutes::ThumbnailSheet && MovieFiles::thumbnailSheetIndex(sFile) >= 0)
        return FileAnswer::served(m_sRootFolder, sRelative, FileAnswer::JpegType, FileAnswer::NoCache, kNoSuchFile);
    // No movie has more tracks than a track list holds.
    const int iTrack = SubtitleTracks::trackIndex(sFile);
    if (iTrack >= 0)
        return subtitles(sName, sFolder, sFile, iTrack);
    return ApiError::answer(kNoSuchFile);
}

// Static, with the root passed in, because master()'s callback runs it after the wait. Whether the
// file is there is looked at on each call, so a playlist written during the wait is found.
HttpAnswer MovieFilesApiEndpoint::masterFile(const QString &sRootFolder, const QString &sName)
{
    // A movie without one, made by VLC or before there were subtitles: its
    // stream alone.
    const QString sRelative = MovieFiles::path(QLatin1Char('/') + sName, MovieFiles::Master);
    if (!movieFileIsThere(sRootFolder + sRelative)) {
        const QString sText = MasterPlaylist::text({}, MasterPlaylist::DefaultBandwidth, 0, 0);
        return HttpAnswer::standard(200, FileAnswer::PlaylistType, sText.toUtf8(),
                                    {{"Cache-Control", FileAnswer::NoCache}});
    }
    return FileAnswer::served(sRootFolder, sRelative, FileAnswer::PlaylistType, FileAnswer::NoCache, kNoSuchFile);
}

HttpAnswer MovieFilesApiEndpoint::master(const QString &sName, const QString &sFolder) const
{
    // Null without a queue, or when the queue has no seekable transcode for the folder. There is
    // then no plan to wait for, and the folder is answered as it stands.
    SeekableTranscode *pTranscode = m_pCreator ? m_pCreator->seekable(sFolder) : nullptr;
    if (pTranscode && !pTranscode->isPlanned()) {
        Logger::info(QStringLiteral("HTTP api master playlist of %1 waits for its plan").arg(Logger::clientText(sName)));
        const QString sRoot = m_sRootFolder;
        return HttpAnswer::pending(new SegmentWait(pTranscode, SegmentWait::Plan, m_iMaxWaitMs, [sRoot, sName] {
            return masterFile(sRoot, sName);
        }));
    }
    return masterFile(m_sRootFolder, sName);
}

// A file that is there is served even while the transcode runs, and one that is missing with no
// transcode is left to FileAnswer to refuse. In between, the plan decides: before it, a playlist
// waits for the plan and a WebVTT file for the subtitles; after it, only a WebVTT file whose
// subtitles are not done still waits.
HttpAnswer MovieFilesApiEndpoint::subtitles(const QString &sName, const QString &sFolder, const QString &sFile,
                                            int iTrack) const
{
    const QString sRoot = m_sRootFolder;
    const QString sRelative = MovieFiles::path(QLatin1Char('/') + sName, sFile);
    const bool bWebVtt = sFile == MovieFiles::subtitleTrack(iTrack);
    const QByteArray type = bWebVtt ? FileAnswer::WebVttType : FileAnswer::PlaylistType;
    const auto fileAnswer = [sRoot, sRelative, type] {
        return FileAnswer::served(sRoot, sRelative, type, FileAnswer::NoCache, kNoSuchFile);
    };
    SeekableTranscode *pTranscode = m_pCreator ? m_pCreator->seekable(sFolder) : nullptr;
    if (!pTranscode || movieFileIsThere(MovieFiles::path(sFolder, sFile)))
        return fileAnswer();
    // The tracks' playlists are written with the plan; their WebVTT files
    // after it, while the movie's first segments are made.
    if (pTranscode->isPlanned()) {
        // With the plan made the track list can be read, so a track beyond it is refused at once
        // instead of being waited for: with two tracks, indexes 0 and 1 go on and 2 gets 404.
        if (iTrack >= SubtitleTracks::read(sFolder).size())
            return ApiError::answer(kNoSuchFile);
        // The file was missing a moment ago, but there is nothing more to wait for: the folder is
        // looked at once more, and that result is the answer.
        if (!bWebVtt || pTranscode->subtitlesDone())
            return fileAnswer();
    } else if (!bWebVtt) {
        // The number of tracks is not known yet, so even a playlist for a track that the movie
        // will not have waits here and is answered from the folder afterwards.
        return HttpAnswer::pending(new SegmentWait(pTranscode, SegmentWait::Plan, m_iMaxWaitMs, fileAnswer));
    }
    Logger::info(QStringLiteral("HTTP api subtitles %1 wait for their transcode").arg(Logger::clientText(sRelative)));
    return HttpAnswer::pending(new SubtitleWait(pTranscode, m_iMaxWaitMs, fileAnswer));
}

HttpAnswer MovieFilesApiEndpoint::poster(const QString &sName, const QString &sFolder) const
{
    const QString sRoot = m_sRootFolder;
    const QString sRelative = MovieFiles::path(QLatin1Char('/') + sName, MovieFiles::Poster);
    const auto fileAnswer = [sRoot, sRelative] {
        return FileAnswer::served(sRoot, sRelative, FileAnswer::JpegType, FileAnswer::NoCache, kNoSuchFile);
    };
    const QString sOutput = MovieFiles::path(sFolder, MovieFiles::Poster);
    // An output that the cache has already failed at is not tried again: the request is answered
    // from the folder without a wait.
    if (movieFileIsThere(sOutput) || !m_pPosters || m_pPosters->hasFailed(sOutput))
        return fileAnswer();
    // Made from the movie's input, as Browse's posters are: only a file
    // that browse would list is opened.
    const QString sInput = movieInput(sFolder);
    if (MediaPath::check(sInput) != MediaPath::Verdict::Taken)
        return fileAnswer();
    // The wait is set up before make() is called, so that it is in place however soon the poster
    // is done.
    auto *pWait = new PosterWait(m_pPosters, sOutput, m_iMaxWaitMs, fileAnswer);
    m_pPosters->make(sInput, sOutput);
    return HttpAnswer::pending(pWait);
}
