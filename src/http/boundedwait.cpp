/*
 * Ties several triggers to one result: the timer's check, a connected signal, a sender's
 * destruction or a zero-delay shot each lead to finish(), where the first call wins and later ones
 * do nothing.
 */
#include "http/boundedwait.h"

BoundedWait::BoundedWait(int iMaxWaitMs, const Answer &answer, const Clock *pClock)
    : m_pClock(pClock)
    , m_iDeadline(iMaxWaitMs < 0 ? -1 : pClock->monotonicMSecs() + iMaxWaitMs)
    , m_answer(answer)
{
    connect(&m_timer, &QTimer::timeout, this, &BoundedWait::check);
    // The first look comes no later than the bound itself: 100 ms gives a tick every 100, while a
    // bound of 600 is noticed at the tick at 750.
    if (m_iDeadline >= 0)
        m_timer.start(qMin(iMaxWaitMs, CheckMs));
}

void BoundedWait::check()
{
    if (m_iDeadline >= 0 && m_pClock->monotonicMSecs() >= m_iDeadline) {
        finish();
        return;
    }
    if (m_isDone && m_isDone())
        finish();
}

void BoundedWait::finishWhen(const std::function<bool()> &isDone)
{
    m_isDone = isDone;
    if (!m_timer.isActive())
        m_timer.start(CheckMs);
}

void BoundedWait::finish()
{
    if (m_bFinished)
        return;
    finish(m_answer());
}

void BoundedWait::finish(const HttpAnswer &answer)
{
    if (m_bFinished)
        return;
    // Set before the signal, so a slot that calls finish() again returns at once.
    m_bFinished = true;
    m_timer.stop();
    Q_EMIT finished(answer);
}

void BoundedWait::finishSoon()
{
    QTimer::singleShot(0, this, qOverload<>(&BoundedWait::finish));
}

void BoundedWait::finishOnGone(const QObject *pSender, const HttpAnswer &answer)
{
    connect(pSender, &QObject::destroyed, this, [this, answer] { finish(answer); });
}
