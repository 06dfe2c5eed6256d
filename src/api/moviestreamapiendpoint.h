#ifndef MOVIESTREAMAPIENDPOINT_H
#define MOVIESTREAMAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QString>

class TranscodeQueue;
class MovieCatalogue;

// GET /api/movies/NAME/stream.m3u8 and /api/movies/NAME/stream-NNN.ts
// (MovieRoutes::Stream and Segment): one movie as the web player plays it.
// NAME is a movie folder directly below the root (MovieName::checkFolder:
// 400 for anything that is not one plain name, 404 when there is no such
// movie).
//
// The playlist of a movie made for the web player is the whole movie's
// (SegmentPlan's, "whole.m3u8"), complete from the start; while its
// transcode is still making the plan, the answer waits for it (bounded).
// A movie made by VLC gets its own playlist, as the phones' full playlist
// gives it. Both as application/vnd.apple.mpegurl, never cached.
//
// A segment is served as the phones' segments are (a regular file below
// the root, sent from the file) once it exists: for a web movie a segment
// file is whole once it has its name; for a VLC movie only what its
// playlist lists, or everything once complete. A web movie's segment that
// does not exist yet is asked of its running transcode, and the answer
// waits for it (SegmentWait); 404 when it has not come within the bound,
// or when nothing will make it.
class MovieStreamApiEndpoint : public Endpoint
{
public:
    MovieStreamApiEndpoint(const QString &sRootFolder, MovieCatalogue *pMovies, const TranscodeQueue *pCreator,
                           int iMaxWaitMs);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    HttpAnswer playlist(const QString &sName, const QString &sFolder) const;
    HttpAnswer segment(const HttpRequest &request, const QString &sName, const QString &sFolder,
                       const QString &sFile) const;
    // The segment's file answer, or 404 when it cannot be served.
    static HttpAnswer segmentFile(const QString &sRootFolder, const QString &sRelative, const QString &sLabel);
    static HttpAnswer wholePlaylist(const QString &sFolder);

    QString m_sRootFolder;
    MovieCatalogue *m_pMovies;
    const TranscodeQueue *m_pCreator;
    int m_iMaxWaitMs;
};

#endif // MOVIESTREAMAPIENDPOINT_H
