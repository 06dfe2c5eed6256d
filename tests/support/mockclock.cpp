/*
 * Holds one UTC instant and one millisecond counter; nothing here reads the system clock, and
 * local time is converted from the stored instant on each call.
 */
#include "mockclock.h"

MockClock::MockClock(const QDateTime &start)
    : m_utc(start.toUTC())
    , m_iMonotonic(1000000)
{
}

QDateTime MockClock::currentDateTimeUtc() const
{
    return m_utc;
}

QDateTime MockClock::currentDateTime() const
{
    return m_utc.toLocalTime();
}

qint64 MockClock::monotonicMSecs() const
{
    return m_iMonotonic;
}

void MockClock::advanceMSecs(qint64 iMSecs)
{
    m_utc = m_utc.addMSecs(iMSecs);
    m_iMonotonic += iMSecs;
}

void MockClock::setDateTime(const QDateTime &dateTime)
{
    m_utc = dateTime.toUTC();
}
