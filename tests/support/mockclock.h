#ifndef MOCKCLOCK_H
#define MOCKCLOCK_H

#include "core/clock.h"

// A clock that stands still until the test moves it. The wall clock and the
// monotonic clock move together; setting the date and time moves only the
// wall clock, as a change of the system's time does.
class MockClock : public Clock
{
public:
    // Starts at the given local date and time (or now).
    explicit MockClock(const QDateTime &start = QDateTime::currentDateTime());

    QDateTime currentDateTimeUtc() const override;
    QDateTime currentDateTime() const override;
    qint64 monotonicMSecs() const override;

    void advanceMSecs(qint64 iMSecs);
    void setDateTime(const QDateTime &dateTime);

private:
    QDateTime m_utc;
    qint64 m_iMonotonic;
};

#endif // MOCKCLOCK_H
