#include "api/subtitlewait.h"

#include "transcode/seekabletranscode.h"

SubtitleWait::SubtitleWait(SeekableTranscode *pTranscode, int iMaxWaitMs, const Answer &answer, const Clock *pClock)
    : BoundedWait(iMaxWaitMs, answer, pClock)
{
    finishOn(pTranscode, &SeekableTranscode::subtitlesReady);
    finishOn(pTranscode, &SeekableTranscode::ended);
    // A transcode deleted with the movie or the service ends the wait.
    finishOn(pTranscode, &QObject::destroyed);
    if (pTranscode->subtitlesDone() || pTranscode->hasEnded())
        finishSoon();
}
