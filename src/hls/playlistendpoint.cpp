/*
 * Serves a movie's playlist in two forms, chosen by how often the request's tag has come before
 * and whether the movie is complete. answer() looks the movie up, counts the tag, then either
 * replies at once or hands over to a PlaylistWait. That wait uses the same static waitsFor(),
 * body() and playlistAnswer(), so delayed and immediate replies follow one set of rules.
 */
#include "hls/playlistendpoint.h"

#include "core/logger.h"
#include "core/pathguard.h"
#include "hls/playlisttags.h"
#include "hls/playlistwait.h"
#include "http/httprequest.h"
#include "http/bodylog.h"
#include "library/hlsplaylist.h"
#include "library/movie.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"
#include "library/moviecatalogue.h"

namespace {

// The short playlist as VLC's live playlists are: ten-second segments in
// whole seconds, counted from 1, no version; with the first segment or
// without it.
QString shortPlaylist(bool bFirstSegment)
{
    constexpr int kShortSegmentSeconds = 10;
    HlsPlaylist playlist;
    playlist.iTargetDuration = kShortSegmentSeconds;
    playlist.iMediaSequence = 1;
    playlist.iDecimals = 0;
    if (bFirstSegment)
        playlist.segments.append({kShortSegmentSeconds, MovieFiles::segment(0)});
    return playlist.text();
}

} // namespace

const QString PlaylistEndpoint::ShortPlaylistHead = shortPlaylist(false);
// The same name that shortPlaylist(true) lists, so body() tests for exactly the segment that the
// short playlist would name.
const QString PlaylistEndpoint::FirstSegment = MovieFiles::segment(0);
const QString PlaylistEndpoint::ShortPlaylist = shortPlaylist(true);

PlaylistEndpoint::PlaylistEndpoint(MovieCatalogue *pMovies, PlaylistTags *pTags, int iMaxWaitMs)
    : m_pMovies(pMovies)
    , m_pTags(pTags)
    , m_iMaxWaitMs(iMaxWaitMs)
{
}

HttpAnswer PlaylistEndpoint::answer(const HttpRequest &request)
{
    const QString sName = request.playlistName();
    const QString sTag = request.playlistTag();
    Logger::info(QStringLiteral("PLAYLIST for movie %1 with tag \"%2\" ")
                     .arg(Logger::clientText(sName), Logger::clientText(sTag)));
    Logger::info(QStringLiteral("   (tag should be empty for current version)"));

    // A movie name is a folder name: one that holds a control character
    // names no movie.
    Movie *pMovie = PathGuard::hasControlCharacters(sName) ? nullptr : m_pMovies->currentMovie(sName);
    if (!pMovie) {
        Logger::error(QStringLiteral("PLAYLIST no movie with name %1").arg(Logger::clientText(sName)));
        // An unknown movie gets an empty playlist body, and returning here leaves the tag
        // uncounted.
        return playlistAnswer(QString());
    }

    // count() gives the requests before this one: a tag's first four see 0 to 3 and stay short,
    // the fifth sees 4 and is full.
    const int iCount = m_pTags->count(sTag);
    Logger::debug(QStringLiteral("PLAYLIST tag count %1 #%2").arg(Logger::clientText(sTag), QString::number(iCount)));
    const bool bFull = iCount > 3 || pMovie->status() == Movie::CompleteStatus;
    if (bFull)
        Logger::debug(QStringLiteral("HTTP playlist full"));
    else
        Logger::info(QStringLiteral("HTTP playlist short"));

    if (waitsFor(*pMovie)) {
        // The form is settled here and carried along, since calling count() again after the wait
        // would count one request twice.
        return HttpAnswer::pending(new PlaylistWait(m_pMovies, sName, bFull, m_iMaxWaitMs));
    }
    return playlistAnswer(body(*pMovie, bFull));
}

bool PlaylistEndpoint::waitsFor(const Movie &movie)
{
    // A movie with empty params is never held, even when its playlist lists nothing.
    return movie.inProgress() && !movie.params().isEmpty() && MovieFolder::listedSegments(movie.playlist()).isEmpty();
}

QString PlaylistEndpoint::body(const Movie &movie, bool bFull)
{
    // VLC lists a segment only once it is finished, so its own playlist
    // never names an unfinished one.
    if (bFull)
        return movie.playlist();
    return movie.lists(FirstSegment) ? ShortPlaylist : ShortPlaylistHead;
}

HttpAnswer PlaylistEndpoint::playlistAnswer(const QString &sBody)
{
    BodyLog::write(QStringLiteral("HTTP response playlist"), sBody);
    return HttpAnswer::phoneText(QStringLiteral("application/vnd.apple.mpegurl"), sBody);
}
