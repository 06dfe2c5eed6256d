#include "api/segmentwait.h"

#include "transcode/seekabletranscode.h"

SegmentWait::SegmentWait(SeekableTranscode *pTranscode, int iSegment, int iMaxWaitMs, const Answer &answer)
    : m_pTranscode(pTranscode)
    , m_iSegment(iSegment)
    , m_answer(answer)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SegmentWait::finish);
    m_timer.start(iMaxWaitMs);
    connect(pTranscode, &SeekableTranscode::ended, this, &SegmentWait::finish);
    // A transcode deleted with the movie or the service ends the wait.
    connect(pTranscode, &QObject::destroyed, this, &SegmentWait::finish);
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
    if (m_bFinished || !m_pTranscode)
        return;
    if (m_iSegment == Plan || m_iSegment >= m_pTranscode->plan().count() || m_pTranscode->hasSegment(m_iSegment)) {
        finish();
        return;
    }
    m_pTranscode->want(m_iSegment);
}

void SegmentWait::finish()
{
    if (m_bFinished)
        return;
    m_bFinished = true;
    m_timer.stop();
    if (m_pTranscode)
        disconnect(m_pTranscode, nullptr, this, nullptr);
    Q_EMIT finished(m_answer());
}
