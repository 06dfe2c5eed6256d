#ifndef SUBTITLEWAIT_H
#define SUBTITLEWAIT_H

#include "http/boundedwait.h"

class SeekableTranscode;

// Holds the answer to the web player's request for a subtitle track's
// WebVTT file while its transcode is still making the tracks: it is asked
// for once the transcode reports them done (subtitlesReady()), ends or
// goes, or the bound passes, whichever comes first.
class SubtitleWait : public BoundedWait
{
    Q_OBJECT

public:
    // The tracks are made by one pass over the input's packets, which
    // reads far faster than it plays.
    static constexpr int DefaultMaxWaitMs = 20000;

    SubtitleWait(SeekableTranscode *pTranscode, int iMaxWaitMs, const Answer &answer,
                 const Clock *pClock = Clock::system());
};

#endif // SUBTITLEWAIT_H
