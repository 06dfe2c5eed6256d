#ifndef SEGMENTSCHEDULER_H
#define SEGMENTSCHEDULER_H

#include <QList>

#include <algorithm>
#include <functional>

// Where a web movie's encoder is to go: which segments of the plan are made,
// where the current run is, where the next one starts, and what a client's
// wish for a segment does. It runs nothing and reads nothing: the transcode
// tells it what happened (a run started, made segments, exited, has gone)
// and does what each answer (Step) says.
//
// One run at a time makes segments from its first up to the next segment
// that is made already, so nothing is made twice. A wanted segment that is
// made, or is less than NearSegments ahead of the running encoder, is
// waited for; any other moves the encoder there: the run is ended, and the
// next starts there. A run that has gone goes on with the first missing
// segment from where it stopped (or from where it was asked to move), then
// from the start, until every segment is made. A copy makes the whole movie
// in one run from the start and never moves. A run that fails, or ends
// having made nothing, ends the movie: nothing starts after it.
class SegmentScheduler
{
public:
    // A segment this close ahead of the encoder is waited for rather than
    // moved to.
    static constexpr int NearSegments = 3;

    struct Step
    {
        enum class Kind {
            // Nothing to do.
            None,
            // Start a run at iSegment.
            Start,
            // End the current run; the next one starts at iSegment.
            Move,
            // Every segment is made.
            Finish,
            // The run failed, or made nothing from iSegment on.
            Fail,
        };
        Kind kind = Kind::None;
        int iSegment = -1;
    };

    SegmentScheduler() = default;
    // A plan of iCount segments, none made yet.
    SegmentScheduler(int iCount, bool bCopy);

    int count() const { return int(m_made.size()); }
    bool copies() const { return m_bCopy; }
    bool isMade(int i) const { return i >= 0 && i < m_made.size() && m_made.at(i); }
    // A segment found made (before any run, or by a run's look).
    void markMade(int i);
    // How many segments from the first are made, none missing between.
    int madeFromStart() const;
    // How many segments are made.
    int madeCount() const { return int(std::count(m_made.cbegin(), m_made.cend(), true)); }
    // The first missing segment at or after iFrom, else the first missing
    // one; -1 when every one is made.
    int firstMissing(int iFrom) const;

    // Whether a run is under way (started and not gone).
    bool isRunning() const { return m_bRunning; }
    // The segment the current (or last) run is to make next.
    int runNext() const { return m_iRunNext; }
    // The current run is being ended to move the encoder.
    bool isMoving() const { return m_bMoving; }

    // Before the movie may run: its first run starts at i.
    void startAt(int i) { m_iNextStart = i; }
    // A client wants segment i while the movie runs.
    Step want(int i);
    // Where the movie goes on when no run is under way: a Start, or Finish.
    Step nextRun() const;
    // A run starts at iFirst; returns where it is to stop: the next made
    // segment after it, or count().
    int runStarted(int iFirst);
    // The running encoder's look for its next segments: isWhole(i) says
    // whether segment i exists whole. pMade receives the segments found
    // made, in order. A Move when the run has come to a segment made before
    // (it would only make it again).
    Step advance(const std::function<bool(int)> &isWhole, QList<int> *pMade);
    // The run's program has exited (bWell: with code 0, not killed): a Fail
    // when it failed or made nothing; None otherwise, and for a run being
    // moved.
    Step runExited(bool bWell);
    // Every process of the run has gone: where the movie goes on (None once
    // a run has failed).
    Step runGone();

private:
    Step move(int i);

    QList<bool> m_made;
    bool m_bCopy = false;
    bool m_bRunning = false;
    bool m_bMoving = false;
    bool m_bFailed = false;
    int m_iRunNext = -1;
    // How many segments the current run has made.
    int m_iRunMade = 0;
    // Where the next run starts; -1: where the last one stopped.
    int m_iNextStart = -1;
};

#endif // SEGMENTSCHEDULER_H
