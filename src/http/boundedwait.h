#ifndef BOUNDEDWAIT_H
#define BOUNDEDWAIT_H

#include "core/clock.h"
#include "http/pendinganswer.h"

#include <QTimer>

#include <functional>

// An answer that waits, at most for a bound, for an event: what it waits
// for calls finish(), and the answer is asked for then, or at the bound,
// whichever comes first, and reported once. The connection owns it, so a
// client that leaves ends the wait and nothing reaches it any more.
//
// The bound is read on a Clock, looked at every CheckMs: a test moves its
// own clock past it instead of waiting for the real one.
class BoundedWait : public PendingAnswer
{
    Q_OBJECT

public:
    using Answer = std::function<HttpAnswer()>;
    // In place of a bound: the wait ends only by its events.
    static constexpr int NoBound = -1;
    // How often the bound and the condition (finishWhen()) are looked at.
    static constexpr int CheckMs = 250;

    BoundedWait(int iMaxWaitMs, const Answer &answer, const Clock *pClock = Clock::system());

    // Asks for the answer and reports it, the first time only.
    void finish();
    // Reports the given answer in place of the wait's own, the first time only.
    void finish(const HttpAnswer &answer);
    // Finishes from the event loop, as every pending answer is reported:
    // for what is done before anyone could connect to finished().
    void finishSoon();
    bool isFinished() const { return m_bFinished; }

    // Finishes at pSender's signal, whatever it carries.
    template <typename Sender, typename Signal>
    void finishOn(const Sender *pSender, Signal signal)
    {
        connect(pSender, signal, this, qOverload<>(&BoundedWait::finish));
    }
    // Finishes once the condition holds, looked at every CheckMs.
    void finishWhen(const std::function<bool()> &isDone);

    // The answer now when bReady, or a wait without a bound that answers at
    // pSender's signal; if pSender goes first, the connection gets the 404
    // page (the service stopped meanwhile, and there is nothing to answer from).
    template <typename Sender, typename Signal>
    static HttpAnswer once(bool bReady, const Sender *pSender, Signal signal, const Answer &answer)
    {
        if (bReady)
            return answer();
        auto *pWait = new BoundedWait(NoBound, answer);
        pWait->finishOn(pSender, signal);
        pWait->finishOnGone(pSender, HttpAnswer::notFoundPage());
        return HttpAnswer::pending(pWait);
    }
    // Reports the given answer if pSender goes before the wait ends.
    void finishOnGone(const QObject *pSender, const HttpAnswer &answer);

private:
    void check();

    const Clock *m_pClock;
    qint64 m_iDeadline;
    Answer m_answer;
    std::function<bool()> m_isDone;
    QTimer m_timer;
    bool m_bFinished = false;
};

#endif // BOUNDEDWAIT_H
