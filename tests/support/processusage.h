#ifndef PROCESSUSAGE_H
#define PROCESSUSAGE_H

#include <QString>

// What the test process uses, which includes an in-process server: open
// descriptors (/proc/self/fd), resident memory (VmRSS of /proc/self/status)
// and CPU time (getrusage), for figures that tests report and bound.
class ProcessUsage
{
public:
    static int descriptors();
    static qint64 residentKiB();
    // User and system time used so far, in seconds.
    static double cpuSeconds();

    // The process's open descriptors that lead to this file.
    static int openCount(const QString &sFile);

    // "LABEL: N descriptors, M KiB resident", for the test output.
    static QString report(const QString &sLabel);
};

#endif // PROCESSUSAGE_H
