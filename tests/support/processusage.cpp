/*
 * Measures the calling process itself through /proc/self and getrusage, so the figures cover all
 * its threads. Each call reads afresh and keeps no state; a test takes a figure before and after
 * its work and compares them.
 */
#include "processusage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>

int ProcessUsage::descriptors()
{
    // The listing itself holds one descriptor while it reads.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size()) - 1;
}

qint64 ProcessUsage::residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "VmRSS:   5120 kB" gives 5120: the label's six characters are cut, then the blanks, then
        // the unit.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

double ProcessUsage::cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int ProcessUsage::openCount(const QString &sFile)
{
    // The links in /proc/self/fd name resolved paths, so a path that leads through a symbolic link
    // has to be resolved before the comparison.
    const QString sTarget = QFileInfo(sFile).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    int iCount = 0;
    for (const QString &sFd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        iCount += QFile::symLinkTarget(fds.filePath(sFd)) == sTarget ? 1 : 0;
    return iCount;
}

QString ProcessUsage::report(const QString &sLabel)
{
    return QStringLiteral("%1: %2 descriptors, %3 KiB resident").arg(sLabel).arg(descriptors()).arg(residentKiB());
}
