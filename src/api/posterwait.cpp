#include "api/posterwait.h"

#include "media/postercache.h"

PosterWait::PosterWait(PosterCache *pCache, const QString &sOutput, int iMaxWaitMs, const Answer &answer)
    : m_pCache(pCache)
    , m_answer(answer)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &PosterWait::finish);
    m_timer.start(iMaxWaitMs);
    connect(pCache, &QObject::destroyed, this, &PosterWait::finish);
    connect(pCache, &PosterCache::finished, this, [this, sOutput](const QString &sMade) {
        if (sMade == sOutput)
            finish();
    });
}

void PosterWait::finish()
{
    if (m_bFinished)
        return;
    m_bFinished = true;
    m_timer.stop();
    if (m_pCache)
        disconnect(m_pCache, nullptr, this, nullptr);
    Q_EMIT finished(m_answer());
}
