/*
 * Ends the folder's transcode, and only from whenEnded()'s callback removes the folder and
 * finishes the pending answer with the result. The wait has no time limit, as removing earlier
 * could meet running processes.
 */
#include "api/movieremoval.h"

#include "http/boundedwait.h"
#include "library/moviename.h"
#include "transcode/transcodequeue.h"

HttpAnswer MovieRemoval::start(TranscodeQueue *pCreator, const QString &sFolder, const Answer &answer)
{
    // Nothing may write into the folder while it goes.
    pCreator->stopTranscode(sFolder);
    auto *pWait = new BoundedWait(BoundedWait::NoBound, {});
    pCreator->whenEnded(sFolder, pWait,
                        [pWait, sFolder, answer] { pWait->finish(answer(MovieName::removeDir(sFolder))); });
    return HttpAnswer::pending(pWait);
}
