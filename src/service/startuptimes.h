#ifndef STARTUPTIMES_H
#define STARTUPTIMES_H

#include <QString>

// Where the time of a start goes: with REELBEAM_STARTUP_TIMES set in the
// environment, each milestone of the start (settings read, VLC checked,
// listening, the catalogue read, ...) is logged as "STARTUP <what> at <ms>
// ms", counted from the program's start as the kernel recorded it. Without
// it nothing is measured or logged.
class StartupTimes
{
public:
    static bool isOn();
    static void mark(const QString &sWhat);
    // Milliseconds since the program started (its exec), to about 10 ms,
    // the kernel's tick.
    static double sinceExec();
};

#endif // STARTUPTIMES_H
