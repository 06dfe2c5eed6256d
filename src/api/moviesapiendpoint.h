#ifndef MOVIESAPIENDPOINT_H
#define MOVIESAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

class TranscodeQueue;
class MovieCatalogue;

// GET /api/movies: every movie as strict JSON, for new clients and the web
// player: name, state, progress, duration, segments, failure and playlist;
// where the web player left it ("position", seconds, and "watched"), the
// address it is played from ("stream"), the stretches of it that exist
// ("made": [start, end] pairs in seconds) and whether its streams are
// copied from the input ("copies"); the addresses of its master playlist
// ("master"), poster ("poster") and thumbnails ("thumbnails", null until
// they exist), its subtitle tracks ("subtitles": name and language each)
// and the audio stream chosen at create ("audio", null for the default).
class MoviesApiEndpoint : public Endpoint
{
public:
    MoviesApiEndpoint(MovieCatalogue *pMovies, const TranscodeQueue *pCreator);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    HttpAnswer listing() const;

    MovieCatalogue *m_pMovies;
    const TranscodeQueue *m_pCreator;
};

#endif // MOVIESAPIENDPOINT_H
