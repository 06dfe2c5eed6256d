#include "hls/playlistwait.h"

#include "core/logger.h"
#include "hls/playlistendpoint.h"
#include "library/movie.h"
#include "library/movieshandler.h"

PlaylistWait::PlaylistWait(MoviesHandler *pMovies, const QString &sName, bool bFull, int iMaxWaitMs)
    : m_pMovies(pMovies)
    , m_sName(sName)
    , m_bFull(bFull)
    , m_iMaxWaitMs(iMaxWaitMs)
{
    Logger::info(QStringLiteral("PLAYLIST waits for the first segment of %1").arg(Logger::clientText(sName)));
    m_waited.start();
    connect(&m_timer, &QTimer::timeout, this, &PlaylistWait::poll);
    m_timer.start(PollMs);
}

void PlaylistWait::poll()
{
    // The service stopped meanwhile: there is no catalogue to answer from.
    Movie *pMovie = m_pMovies ? m_pMovies->currentMovie(m_sName) : nullptr;
    if (pMovie && PlaylistEndpoint::waitsFor(*pMovie) && m_waited.elapsed() < m_iMaxWaitMs)
        return;
    m_timer.stop();
    Q_EMIT finished(PlaylistEndpoint::playlistAnswer(pMovie ? PlaylistEndpoint::body(*pMovie, m_bFull) : QString()));
}
