#include "api/subtitlewait.h"

#include "transcode/seekabletranscode.h"

SubtitleWait::SubtitleWait(SeekableTranscode *pTranscode, int iMaxWaitMs, const Answer &answer)
    : m_pTranscode(pTranscode)
    , m_answer(answer)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SubtitleWait::finish);
    m_timer.start(iMaxWaitMs);
    connect(pTranscode, &SeekableTranscode::subtitlesReady, this, &SubtitleWait::finish);
    connect(pTranscode, &SeekableTranscode::ended, this, &SubtitleWait::finish);
    // A transcode deleted with the movie or the service ends the wait.
    connect(pTranscode, &QObject::destroyed, this, &SubtitleWait::finish);
    // Done meanwhile: the answer is reported from the event loop, as every
    // pending one.
    if (pTranscode->subtitlesDone() || pTranscode->hasEnded())
        QTimer::singleShot(0, this, &SubtitleWait::finish);
}

void SubtitleWait::finish()
{
    if (m_bFinished)
        return;
    m_bFinished = true;
    m_timer.stop();
    if (m_pTranscode)
        disconnect(m_pTranscode, nullptr, this, nullptr);
    Q_EMIT finished(m_answer());
}
