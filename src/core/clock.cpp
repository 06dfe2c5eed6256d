/*
 * Answers each query afresh from Qt's system clocks, keeping no reading between calls.
 */
#include "core/clock.h"

#include <QElapsedTimer>

Clock::~Clock() = default;

QDateTime Clock::currentDateTimeUtc() const
{
    return QDateTime::currentDateTimeUtc();
}

QDateTime Clock::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

qint64 Clock::monotonicMSecs() const
{
    QElapsedTimer now;
    // Starting the timer stamps it with the present moment, so its reference value is the current
    // reading.
    now.start();
    return now.msecsSinceReference();
}

const Clock *Clock::system()
{
    static const Clock systemClock;
    return &systemClock;
}
