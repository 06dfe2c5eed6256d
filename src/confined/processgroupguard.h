#ifndef PROCESSGROUPGUARD_H
#define PROCESSGROUPGUARD_H

#include <sys/types.h>

// Keeps the transcodes' process groups from outliving the service, however
// it ends. A killed service cannot end its children itself, and a program's
// parent-death signal reaches only the program, not what it started (VLC
// under its script's shell). So a small guard process is forked when the
// service starts, before any thread: the service tells it each group that
// starts and ends, over a socket that only the service holds open, and when
// that socket closes (the service has ended, killed or not) the guard kills
// every group still recorded, then exits itself.
//
// start() is called once, from main(), while the process has one thread.
// Without it (tests of the parts) add() and remove() do nothing.
class ProcessGroupGuard
{
public:
    // Forks the guard; false (and nothing guarded) when that failed.
    static bool start();

    // A group that now runs, and one that has ended. Safe from any thread.
    static void add(pid_t group);
    static void remove(pid_t group);
};

#endif // PROCESSGROUPGUARD_H
