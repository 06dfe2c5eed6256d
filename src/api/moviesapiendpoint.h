#ifndef MOVIESAPIENDPOINT_H
#define MOVIESAPIENDPOINT_H

#include "api/listingchanges.h"
#include "core/clock.h"
#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QHash>

class TranscodeQueue;
class MovieCatalogue;
class FilePositions;
class Movie;

// GET /api/movies: every movie as strict JSON, for new clients and the web
// player: name, state, progress, duration, segments, failure and playlist;
// where the web player left it ("position", seconds, and "watched"), the
// address it is played from ("stream"), the stretches of it that exist
// ("made": [start, end] pairs in seconds) and whether its streams are
// copied from the input ("copies"); the addresses of its master playlist
// ("master"), poster ("poster") and thumbnails ("thumbnails", null until
// they exist), its subtitle tracks ("subtitles": name and language each)
// and the audio stream chosen at create ("audio", null for the default); a
// web movie's preset ("preset") and input file ("file"), and a queued
// movie's place in the queue ("queuePlace", 1 for the next to start).
//
// The listing carries a strong ETag of its bytes. A request whose
// If-None-Match names the listing as it is gets 304; with "?wait=1" as well
// it is held until the listing changes (200 with the new one) or for
// WaitMs (304), so that a page follows every change made from any device
// with one idle request.
//
// A movie's entry is read from its folder once and kept while the
// catalogue reports no change in that folder (its change generation), so
// that a listing reads nothing it has read before; a movie that the queue
// is making or holds is read each time, as its progress, made parts and
// place come from the running transcode and the queue.
class MoviesApiEndpoint : public Endpoint
{
public:
    static constexpr int WaitMs = 20000;

    // pFilePositions, when given, adds "filePositionsUpdated" (when a file
    // played as it is was last left, ms since the epoch), so that a page
    // learns of it with the listing.
    MoviesApiEndpoint(MovieCatalogue *pMovies, const TranscodeQueue *pCreator,
                      const Clock *pClock = Clock::system(), FilePositions *pFilePositions = nullptr);
    HttpAnswer answer(const HttpRequest &request) override;
    // What tells the held requests that the listing changed.
    ListingChanges *changes() { return &m_changes; }

private:
    HttpAnswer conditional(const HttpRequest &request);
    QByteArray listing() const;
    // One movie's entry, as compact JSON.
    QByteArray entry(const QString &sName, const Movie &movie) const;
    QByteArray tagOf(const QByteArray &body) const;
    static HttpAnswer answerFor(const QByteArray &body, const QByteArray &tag, const QByteArray &knownTag);

    MovieCatalogue *m_pMovies;
    const TranscodeQueue *m_pCreator;
    const Clock *m_pClock;
    FilePositions *m_pFilePositions;
    ListingChanges m_changes;

    // An entry as read at a change generation of its folder.
    struct KeptEntry
    {
        quint64 iGeneration = 0;
        QString sFolder;
        QByteArray json;
    };
    mutable QHash<QString, KeptEntry> m_kept;
    // The last listing, whether it was made of kept entries only, and what
    // it was made at: while the catalogue gives no new generation and the
    // queue has nothing, it is the listing.
    mutable QByteArray m_listing;
    mutable bool m_bAllKept = false;
    mutable quint64 m_iListedGeneration = 0;
    mutable qint64 m_iListedFilePositionsMs = 0;
    // The last tag and the body it was taken of: an unchanged listing is not
    // hashed again.
    mutable QByteArray m_taggedBody;
    mutable QByteArray m_lastTag;
};

#endif // MOVIESAPIENDPOINT_H
