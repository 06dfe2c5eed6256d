#ifndef PLAYLISTENDPOINT_H
#define PLAYLISTENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QString>

class Movie;
class MovieCatalogue;
class PlaylistTags;

// Answers ".../NAME/stream...m3u8": the movie's playlist, or the short
// playlist that names only the first segment while a movie is in progress.
// A movie in progress is read again when its playlist changed on disk, and
// no answer names a segment that VLC has not finished: a transcode that has
// not listed any segment yet holds the answer until it has (at most
// PlaylistWait's bound), and the short playlist leaves out its entry while
// the first segment is unfinished.
class PlaylistEndpoint : public Endpoint
{
public:
    // iMaxWaitMs: the longest that an answer waits for a first segment.
    PlaylistEndpoint(MovieCatalogue *pMovies, PlaylistTags *pTags, int iMaxWaitMs);
    HttpAnswer answer(const HttpRequest &request) override;

    // Names only the first segment: what a movie in progress gets.
    static const QString ShortPlaylist;
    // The short playlist without its entry, while the first segment is not
    // finished: a live playlist that a player loads again.
    static const QString ShortPlaylistHead;
    // The first segment, the one the short playlist names.
    static const QString FirstSegment;

    // Whether the answer for the movie waits: a transcode that VLC may still
    // be writing, made by create (it has params.txt), whose playlist lists no
    // segment yet.
    static bool waitsFor(const Movie &movie);
    // The body for the movie: its own playlist when full, else the short one.
    static QString body(const Movie &movie, bool bFull);
    // Logs the body and gives the answer with the playlist's type.
    static HttpAnswer playlistAnswer(const QString &sBody);

private:
    MovieCatalogue *m_pMovies;
    PlaylistTags *m_pTags;
    int m_iMaxWaitMs;
};

#endif // PLAYLISTENDPOINT_H
