#ifndef POSITIONAPIENDPOINT_H
#define POSITIONAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QString>

class TranscodeQueue;

// PUT /api/movies/NAME/position with {"position": SECONDS}: where the web
// player left the movie, stored in its folder (PlaybackPosition). The
// movie counts as watched once a position past WatchedShare of its
// duration has been stored, and stays so. 204 without a body; 400 for a
// body that is not an object with a finite number of seconds, zero or
// more; 404 when there is no such movie.
class PositionApiEndpoint : public Endpoint
{
public:
    PositionApiEndpoint(const QString &sRootFolder, const TranscodeQueue *pCreator);
    HttpAnswer answer(const HttpRequest &request) override;

    // The movie's duration: as probed, or else as its plan adds up; 0 when
    // neither is known.
    static double movieDuration(const QString &sFolder, const TranscodeQueue *pCreator);

private:
    QString m_sRootFolder;
    const TranscodeQueue *m_pCreator;
};

#endif // POSITIONAPIENDPOINT_H
