#ifndef MOVIEFILESAPIENDPOINT_H
#define MOVIEFILESAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QString>

class TranscodeQueue;
class PosterCache;

// GET /api/movies/NAME/FILE for what the web player shows beside a movie's
// video: its master playlist ("master.m3u8"), each subtitle track's
// playlist and WebVTT file ("subs-N.m3u8", "subs-N.vtt"), its poster
// ("poster.jpg") and its seek bar's thumbnails ("thumbs.vtt",
// "thumbs-N.jpg"), the routes of MovieRoutes. NAME is checked as every
// movie route checks it (MovieName::checkFolder); each file is opened as the segments are (a
// regular file below the root, never through a link that leads out of it)
// and sent never cached. A name that is not exactly one we give
// ("subs-01.vtt") is 404.
//
// - master.m3u8: the folder's; while the transcode plans the movie the
//   answer waits for the plan, as stream.m3u8's does; a movie without one
//   (made by VLC) gets a master with the movie's stream.m3u8 alone.
// - subs-N.m3u8: the file (waiting for the plan as above).
// - subs-N.vtt: the file; while it is missing and the transcode is still
//   making the tracks, the answer waits for them (SubtitleWait).
// - poster.jpg: the folder's; a movie without one gets it made from its
//   input (params.txt "file", taken by MediaPath's rules) by the poster
//   cache, and the answer waits for it.
// - thumbs.vtt, thumbs-N.jpg: the files, 404 until they exist.
class MovieFilesApiEndpoint : public Endpoint
{
public:
    // iMaxWaitMs bounds every wait: for the plan, the subtitles or the poster.
    MovieFilesApiEndpoint(const QString &sRootFolder, const TranscodeQueue *pCreator, PosterCache *pPosters,
                          int iMaxWaitMs);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    HttpAnswer master(const QString &sName, const QString &sFolder) const;
    HttpAnswer subtitles(const QString &sName, const QString &sFolder, const QString &sFile, int iTrack) const;
    HttpAnswer poster(const QString &sName, const QString &sFolder) const;
    static HttpAnswer masterFile(const QString &sRootFolder, const QString &sName);

    QString m_sRootFolder;
    const TranscodeQueue *m_pCreator;
    PosterCache *m_pPosters;
    int m_iMaxWaitMs;
};

#endif // MOVIEFILESAPIENDPOINT_H
