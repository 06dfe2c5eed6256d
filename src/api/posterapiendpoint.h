#ifndef POSTERAPIENDPOINT_H
#define POSTERAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QString>

class PosterCache;

// GET /api/poster?file=PATH: the poster of a video file that Browse lists,
// as JPEG. The path follows MediaPath's rules (400, or 404 for a missing
// file). A poster in the cache for the file as it is now is sent at once
// (its name changes with the file, so the browser may keep it a day);
// otherwise the cache makes it off the event loop and the answer waits
// (bounded). 404 "No poster" when none can be had: a file that has failed
// before is answered at once.
class PosterApiEndpoint : public Endpoint
{
public:

    PosterApiEndpoint(PosterCache *pCache, int iMaxWaitMs);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    PosterCache *m_pCache;
    int m_iMaxWaitMs;
};

#endif // POSTERAPIENDPOINT_H
