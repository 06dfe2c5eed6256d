#ifndef POSTERWAIT_H
#define POSTERWAIT_H

#include "http/boundedwait.h"

#include <QString>

class PosterCache;

// Holds the answer to a request for a poster that the poster cache is
// making: it is asked for once the cache reports that output (made or
// not), the cache goes, or the bound passes, whichever comes first. A
// client that leaves ends the wait (the poster is still made, for the next
// request).
class PosterWait : public BoundedWait
{
    Q_OBJECT

public:
    // A poster is one frame: far less than this even on a slow disk.
    static constexpr int DefaultMaxWaitMs = 20000;

    // Waits for pCache to report sOutput; make() is the caller's, after this.
    PosterWait(PosterCache *pCache, const QString &sOutput, int iMaxWaitMs, const Answer &answer,
               const Clock *pClock = Clock::system());
};

#endif // POSTERWAIT_H
