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

    // Bounds on resident memory are multiplied by this. Under
    // AddressSanitizer the allocator keeps freed memory in its caches and the
    // shadow of everything touched stays resident, so a test that allocates
    // and frees a few MiB ends with several times that in its figures.
    static constexpr int MemorySlack =
#if defined(__SANITIZE_ADDRESS__)
        4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        4;
#else
        1;
#endif
#else
        1;
#endif
};

#endif // PROCESSUSAGE_H
