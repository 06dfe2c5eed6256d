#include "api/segmentwait.h"

#include "transcode/seekabletranscode.h"

SegmentWait::SegmentWait(SeekableTranscode *pTranscode, int iSegment, int iMaxWaitMs, const Answer &answer,
                         const Clock *pClock)
    : BoundedWait(iMaxWaitMs, answer, pClock)
    , m_pTranscode(pTranscode)
    , m_iSegment(iSegment)
{
    finishOn(pTranscode, &SeekableTranscode::ended);
    // A transcode deleted with the movie or the service ends the wait.
    finishOn(pTranscode, &QObject::destroyed);
    connect(pTranscode, &SeekableTranscode::segmentReady, this, [this](int i) {
        if (i == m_iSegment)
            finish();
    });
    if (pTranscode->isPlanned()) {
        // The answer is reported from the event loop, as every pending one.
        QTimer::singleShot(0, this, &SegmentWait::planned);
    } else {
        connect(pTranscode, &SeekableTranscode::planned, this, &SegmentWait::planned);
    }
}

void SegmentWait::planned()
{
    if (isFinished() || !m_pTranscode)
        return;
    if (m_iSegment == Plan || m_iSegment >= m_pTranscode->plan().count() || m_pTranscode->hasSegment(m_iSegment)) {
        finish();
        return;
    }
    m_pTranscode->want(m_iSegment);
}
