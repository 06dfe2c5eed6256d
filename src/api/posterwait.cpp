/*
 * Ends a bounded wait when the cache reports the awaited output path; reports of other posters are
 * passed over.
 */
#include "api/posterwait.h"

#include "media/postercache.h"

PosterWait::PosterWait(PosterCache *pCache, const QString &sOutput, int iMaxWaitMs, const Answer &answer,
                       const Clock *pClock)
    : BoundedWait(iMaxWaitMs, answer, pClock)
{
    finishOn(pCache, &QObject::destroyed);
    connect(pCache, &PosterCache::finished, this, [this, sOutput](const QString &sMade) {
        if (sMade == sOutput)
            finish();
    });
}
