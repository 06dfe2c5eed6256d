#ifndef SEGMENTWAIT_H
#define SEGMENTWAIT_H

#include "http/boundedwait.h"

#include <QPointer>

class SeekableTranscode;

// Holds the answer to the web player's request for a segment that its
// seekable transcode has not made yet, or for the whole movie's playlist
// while the transcode is still planning it. The answer is asked for once
// the segment is ready (or the plan made), the transcode has ended, or the
// bound has passed, whichever comes first; whatever then exists is served,
// and what does not gets 404.
class SegmentWait : public BoundedWait
{
    Q_OBJECT

public:
    // What the player's loader allows a segment request before it gives
    // up: the seek that moves the encoder costs a start of ffmpeg and one
    // segment's encoding.
    static constexpr int DefaultMaxWaitMs = 20000;
    // In place of a segment index: the wait is for the plan.
    static constexpr int Plan = -1;

    // Waits for segment iSegment of the transcode (after its plan, if it
    // has none yet), or for the plan alone when iSegment is Plan. A segment
    // is asked of the transcode (want()) as soon as it has a plan.
    SegmentWait(SeekableTranscode *pTranscode, int iSegment, int iMaxWaitMs, const Answer &answer,
                const Clock *pClock = Clock::system());

private:
    void planned();

    QPointer<SeekableTranscode> m_pTranscode;
    int m_iSegment;
};

#endif // SEGMENTWAIT_H
