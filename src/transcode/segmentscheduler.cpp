/*
 * Keeps one made flag per segment and the state of a single run, and answers each event with a
 * Step that the caller carries out. A run passes through runStarted(), advance(), runExited() and
 * runGone(), whose answer starts the next run or finishes. A move only records its target, which
 * nextRun() reads once the old run has gone.
 */
#include "transcode/segmentscheduler.h"

#include <QtGlobal>

SegmentScheduler::SegmentScheduler(int iCount, bool bCopy)
    : m_made(qMax(0, iCount), false)
    , m_bCopy(bCopy)
{
}

void SegmentScheduler::markMade(int i)
{
    if (i >= 0 && i < m_made.size())
        m_made[i] = true;
}

int SegmentScheduler::madeFromStart() const
{
    int iRun = 0;
    while (iRun < m_made.size() && m_made.at(iRun))
        ++iRun;
    return iRun;
}

int SegmentScheduler::firstMissing(int iFrom) const
{
    for (int i = qMax(0, iFrom); i < m_made.size(); ++i) {
        if (!m_made.at(i))
            return i;
    }
    // Wraps to the segments before iFrom: of five with 0, 3 and 4 made, firstMissing(3) gives 1.
    for (int i = 0; i < qMin(iFrom, int(m_made.size())); ++i) {
        if (!m_made.at(i))
            return i;
    }
    return -1;
}

SegmentScheduler::Step SegmentScheduler::move(int i)
{
    m_iNextStart = i;
    m_bMoving = true;
    return {Step::Kind::Move, i};
}

SegmentScheduler::Step SegmentScheduler::want(int i)
{
    if (m_bFailed || i < 0 || i >= m_made.size() || m_made.at(i) || m_bCopy)
        return {};
    // The run is already being ended, so a later wish only replaces the target; the last one wins.
    if (m_bMoving) {
        m_iNextStart = i;
        return {};
    }
    // With the run at 10, segments 10 to 12 are waited for, while 9 or 13 moves it.
    if (m_bRunning && i >= m_iRunNext && i < m_iRunNext + NearSegments)
        return {};
    if (m_bRunning)
        return move(i);
    const int iFirst = firstMissing(i);
    return iFirst < 0 ? Step{Step::Kind::Finish, -1} : Step{Step::Kind::Start, iFirst};
}

SegmentScheduler::Step SegmentScheduler::nextRun() const
{
    if (m_bFailed)
        return {};
    const int iFrom = m_iNextStart >= 0 ? m_iNextStart : qMax(0, m_iRunNext);
    // A copy makes the whole movie in one run, from the start.
    const int iFirst = m_bCopy ? (firstMissing(0) < 0 ? -1 : 0) : firstMissing(iFrom);
    return iFirst < 0 ? Step{Step::Kind::Finish, -1} : Step{Step::Kind::Start, iFirst};
}

int SegmentScheduler::runStarted(int iFirst)
{
    m_bRunning = true;
    m_bMoving = false;
    m_iNextStart = -1;
    m_iRunNext = iFirst;
    m_iRunMade = 0;
    // iFirst itself is not tested: with 6 the next made one, a run from 4 stops at 6.
    int iStop = iFirst + 1;
    while (iStop < m_made.size() && !m_made.at(iStop))
        ++iStop;
    return iStop;
}

SegmentScheduler::Step SegmentScheduler::advance(const std::function<bool(int)> &isWhole, QList<int> *pMade)
{
    while (m_iRunNext >= 0 && m_iRunNext < m_made.size()) {
        if (m_made.at(m_iRunNext)) {
            // A copy's run goes through the whole movie.
            if (m_bCopy) {
                ++m_iRunNext;
                continue;
            }
            if (!m_bRunning || m_bMoving)
                return {};
            // With none missing, the move still ends the run, and nextRun() then answers Finish.
            const int iNext = firstMissing(m_iRunNext);
            return move(iNext < 0 ? m_iRunNext : iNext);
        }
        if (!isWhole(m_iRunNext))
            return {};
        ++m_iRunMade;
        m_made[m_iRunNext] = true;
        if (pMade)
            pMade->append(m_iRunNext);
        ++m_iRunNext;
    }
    return {};
}

SegmentScheduler::Step SegmentScheduler::runExited(bool bWell)
{
    if (m_bMoving)
        return {};
    // Another run from the same place would come to the same.
    if (!bWell || (m_iRunMade == 0 && firstMissing(m_iRunNext) >= 0)) {
        // Nothing clears this flag, so want() and nextRun() answer None from here on.
        m_bFailed = true;
        return {Step::Kind::Fail, m_iRunNext};
    }
    return {};
}

SegmentScheduler::Step SegmentScheduler::runGone()
{
    m_bRunning = false;
    return nextRun();
}
