#ifndef PLAYLISTENDPOINT_H
#define PLAYLISTENDPOINT_H

#include "http/endpoint.h"

#include <QString>

class MoviesHandler;
class PlaylistTags;

// Answers ".../NAME/stream...m3u8": the movie's playlist, or the short
// playlist that names only the first segment while a movie is in progress.
class PlaylistEndpoint : public Endpoint
{
public:
    PlaylistEndpoint(MoviesHandler *pMovies, PlaylistTags *pTags);
    void respond(const HttpRequest &request, QTcpSocket *pSocket) override;

    // Names only the first segment: what a movie in progress gets.
    static const QString ShortPlaylist;

private:
    MoviesHandler *m_pMovies;
    PlaylistTags *m_pTags;
};

#endif // PLAYLISTENDPOINT_H
