#include "hls/playlistendpoint.h"

#include "core/logger.h"
#include "core/pathguard.h"
#include "hls/playlisttags.h"
#include "http/httprequest.h"
#include "http/response.h"
#include "library/movie.h"
#include "library/movieshandler.h"

const QString PlaylistEndpoint::ShortPlaylist = QStringLiteral(
    "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:10,\nstream-001.ts\n");

PlaylistEndpoint::PlaylistEndpoint(MoviesHandler *pMovies, PlaylistTags *pTags)
    : m_pMovies(pMovies)
    , m_pTags(pTags)
{
}

void PlaylistEndpoint::respond(const HttpRequest &request, QTcpSocket *pSocket)
{
    // The header goes out before anything is known about the movie, so
    // every answer has it.
    QString sText = Response::header(QStringLiteral("application/vnd.apple.mpegurl"));

    QString sBody;
    const QString sName = request.playlistName();
    const QString sTag = request.playlistTag();
    Logger::info(QStringLiteral("PLAYLIST for movie %1 with tag \"%2\" ")
                     .arg(Logger::clientText(sName), Logger::clientText(sTag)));
    Logger::info(QStringLiteral("   (tag should be empty for current version)"));

    // A movie name is a folder name: one that holds a control character
    // names no movie.
    Movie *pMovie = PathGuard::hasControlCharacters(sName) ? nullptr : m_pMovies->getMovieFromName(sName);
    if (pMovie) {
        const int iCount = m_pTags->count(sTag);
        Logger::debug(QStringLiteral("PLAYLIST tag count %1 #%2").arg(Logger::clientText(sTag), QString::number(iCount)));
        if (iCount > 3 || pMovie->m_sStatus == Movie::CompleteStatus) {
            Logger::debug(QStringLiteral("HTTP playlist full"));
            sBody += pMovie->m_sPlaylist;
        } else {
            Logger::info(QStringLiteral("HTTP playlist short"));
            sBody = ShortPlaylist;
        }
    } else {
        Logger::error(QStringLiteral("PLAYLIST no movie with name %1").arg(Logger::clientText(sName)));
    }

    Response::logBody(QStringLiteral("HTTP response playlist"), sBody);
    Response::send(pSocket, sText + sBody);
}
