#include "api/moviesapiendpoint.h"

#include "api/movieroutes.h"
#include "http/boundedwait.h"
#include "library/movie.h"
#include "library/moviefolder.h"
#include "library/moviecatalogue.h"
#include "library/playbackposition.h"
#include "transcode/moviestate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

MoviesApiEndpoint::MoviesApiEndpoint(MovieCatalogue *pMovies, const TranscodeQueue *pCreator)
    : m_pMovies(pMovies)
    , m_pCreator(pCreator)
{
}

HttpAnswer MoviesApiEndpoint::answer(const HttpRequest &request)
{
    Q_UNUSED(request);
    // The whole catalogue, once its first scan has ended.
    return BoundedWait::once(m_pMovies->isScanned(), m_pMovies, &MovieCatalogue::scanned, [this] { return listing(); });
}

HttpAnswer MoviesApiEndpoint::listing() const
{
    m_pMovies->updateMovies();
    QStringList names = m_pMovies->movieNames();
    names.sort(Qt::CaseInsensitive);
    QJsonArray movies;
    for (const QString &sName : std::as_const(names)) {
        const Movie *pMovie = m_pMovies->movie(sName);
        if (!pMovie)
            continue;
        const MovieState state(*pMovie, m_pCreator);
        QJsonObject movie{
            {QStringLiteral("name"), sName},
            {QStringLiteral("state"), state.stateName()},
            {QStringLiteral("progress"), state.progress()},
            {QStringLiteral("duration"), state.duration()},
            {QStringLiteral("segments"), state.segments()},
            {QStringLiteral("playlist"), MovieFolder::playlistAddress(sName)},
        };
        movie.insert(QStringLiteral("failure"), state.failure().isNull() ? QJsonValue() : QJsonValue(state.failure()));
        const PlaybackPosition position = PlaybackPosition::read(pMovie->fileInfo().absoluteFilePath());
        movie.insert(QStringLiteral("position"), position.dSeconds);
        movie.insert(QStringLiteral("watched"), position.bWatched);
        movie.insert(QStringLiteral("stream"), MovieRoutes::address(MovieRoutes::Stream, sName));
        QJsonArray made;
        for (const MovieState::Range &range : state.made())
            made.append(QJsonArray{range.first, range.second});
        movie.insert(QStringLiteral("made"), made);
        movie.insert(QStringLiteral("copies"), state.copies());
        movie.insert(QStringLiteral("master"), MovieRoutes::address(MovieRoutes::Master, sName));
        movie.insert(QStringLiteral("poster"), MovieRoutes::address(MovieRoutes::Poster, sName));
        movie.insert(QStringLiteral("thumbnails"),
                     state.hasThumbnails()
                         ? QJsonValue(MovieRoutes::address(MovieRoutes::Thumbnails, sName))
                         : QJsonValue());
        QJsonArray subtitles;
        for (const SubtitleTracks::Track &track : state.subtitles()) {
            subtitles.append(QJsonObject{{QStringLiteral("name"), track.sName},
                                         {QStringLiteral("language"), track.sLanguage}});
        }
        movie.insert(QStringLiteral("subtitles"), subtitles);
        movie.insert(QStringLiteral("audio"), state.audio() >= 0 ? QJsonValue(state.audio()) : QJsonValue());
        // A failed web movie can be made again, keeping what it has.
        movie.insert(QStringLiteral("retry"), state.state() == MovieState::State::Failed && state.isSeekable()
                                                  ? QJsonValue(MovieRoutes::address(MovieRoutes::Retry, sName))
                                                  : QJsonValue());
        movies.append(movie);
    }
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("movies"), movies}}).toJson(QJsonDocument::Compact);
    return HttpAnswer::json(200, body);
}
