#include "hls/playlistwait.h"

#include "core/logger.h"
#include "hls/playlistendpoint.h"
#include "library/movie.h"
#include "library/movieshandler.h"

#include <QTcpSocket>

namespace {

int g_iMaxWaitMs = 30000;

} // namespace

int PlaylistWait::maxWait()
{
    return g_iMaxWaitMs;
}

void PlaylistWait::setMaxWait(int iMs)
{
    g_iMaxWaitMs = iMs;
}

void PlaylistWait::start(QTcpSocket *pSocket, MoviesHandler *pMovies, const QString &sName, bool bFull)
{
    Logger::info(QStringLiteral("PLAYLIST waits for the first segment of %1").arg(Logger::clientText(sName)));
    new PlaylistWait(pSocket, pMovies, sName, bFull);
}

PlaylistWait::PlaylistWait(QTcpSocket *pSocket, MoviesHandler *pMovies, const QString &sName, bool bFull)
    : QObject(pSocket)
    , m_pSocket(pSocket)
    , m_pMovies(pMovies)
    , m_sName(sName)
    , m_bFull(bFull)
{
    // The connection carries this one answer; whatever the client sends
    // meanwhile is dropped rather than piled up.
    connect(pSocket, &QIODevice::readyRead, this, [pSocket] { pSocket->readAll(); });
    m_waited.start();
    connect(&m_timer, &QTimer::timeout, this, &PlaylistWait::poll);
    m_timer.start(PollMs);
}

void PlaylistWait::poll()
{
    // The client left; the socket, and this with it, goes shortly.
    if (m_pSocket->state() != QAbstractSocket::ConnectedState) {
        m_timer.stop();
        return;
    }
    // The service stopped meanwhile: there is no catalogue to answer from.
    Movie *pMovie = m_pMovies ? m_pMovies->currentMovie(m_sName) : nullptr;
    if (pMovie && PlaylistEndpoint::waitsFor(*pMovie) && m_waited.elapsed() < maxWait())
        return;
    m_timer.stop();
    PlaylistEndpoint::send(m_pSocket, pMovie ? PlaylistEndpoint::body(*pMovie, m_bFull) : QString());
    deleteLater();
}
