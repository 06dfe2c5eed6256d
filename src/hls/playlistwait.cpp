/*
 * Keeps only the movie's name and looks the movie up again at each check and once more for the
 * answer, so no Movie pointer is held in between.
 */
#include "hls/playlistwait.h"

#include "core/logger.h"
#include "hls/playlistendpoint.h"
#include "library/movie.h"
#include "library/moviecatalogue.h"

PlaylistWait::PlaylistWait(MovieCatalogue *pMovies, const QString &sName, bool bFull, int iMaxWaitMs,
                           const Clock *pClock)
    : BoundedWait(iMaxWaitMs, [this] { return playlist(); }, pClock)
    , m_pMovies(pMovies)
    , m_sName(sName)
    , m_bFull(bFull)
{
    Logger::info(QStringLiteral("PLAYLIST waits for the first segment of %1").arg(Logger::clientText(sName)));
    // Set after the members, which waits() reads.
    finishWhen([this] { return !waits(); });
}

bool PlaylistWait::waits() const
{
    // The service stopped meanwhile: there is no catalogue to answer from.
    Movie *pMovie = m_pMovies ? m_pMovies->currentMovie(m_sName) : nullptr;
    // A vanished movie ends the wait too; playlist() then answers with an empty body.
    return pMovie && PlaylistEndpoint::waitsFor(*pMovie);
}

HttpAnswer PlaylistWait::playlist() const
{
    Movie *pMovie = m_pMovies ? m_pMovies->currentMovie(m_sName) : nullptr;
    return PlaylistEndpoint::playlistAnswer(pMovie ? PlaylistEndpoint::body(*pMovie, m_bFull) : QString());
}
