#ifndef CLOCK_H
#define CLOCK_H

#include <QDateTime>
#include <QtGlobal>

// Where the time comes from. Code that reads the time is handed a clock
// (the system's by default), so that a test can hand in one that it moves
// itself instead of waiting for the real one.
class Clock
{
public:
    virtual ~Clock();

    // The current date and time in UTC.
    virtual QDateTime currentDateTimeUtc() const;
    // The current date and time in the local time zone.
    virtual QDateTime currentDateTime() const;
    // Milliseconds on a clock that never goes back (not the wall clock):
    // for intervals only.
    virtual qint64 monotonicMSecs() const;

    // Milliseconds since the epoch, of currentDateTimeUtc().
    qint64 currentMSecsSinceEpoch() const { return currentDateTimeUtc().toMSecsSinceEpoch(); }

    // The system's clock; it has no state, and lives as long as the program.
    static const Clock *system();
};

#endif // CLOCK_H
