/*
 * Takes a snapshot of the processes by walking the numbered folders of /proc and parsing each
 * one's stat line. The search for descendants works on one such snapshot, while the check for a
 * single process asks the kernel directly.
 */
#include "processtable.h"

#include <cerrno>
#include <csignal>

#include <QDir>
#include <QFile>

QList<ProcessTable::Entry> ProcessTable::read()
{
    QList<Entry> entries;
    const QStringList folders = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &sFolder : folders) {
        bool bNumber = false;
        const qint64 iPid = sFolder.toLongLong(&bNumber);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(sFolder));
        // Folders such as /proc/sys are no processes, and a process may end between the listing
        // and the open; both are skipped.
        if (!bNumber || !stat.open(QIODevice::ReadOnly))
            continue;
        // "PID (NAME) STATE PPID ...": the name may hold blanks and
        // parentheses, so the fields are read after its last ")".
        const QByteArray line = stat.readAll();
        const qsizetype iOpen = line.indexOf('(');
        const qsizetype iClose = line.lastIndexOf(')');
        if (iOpen < 0 || iClose < iOpen)
            continue;
        // For "7 (a) b) S 1" the name is "a) b" and the fields start at "S": state first, then the
        // parent.
        const QList<QByteArray> fields = line.mid(iClose + 2).split(' ');
        if (fields.size() > 1)
            entries.append({iPid, fields.at(1).toLongLong(), QString::fromUtf8(line.mid(iOpen + 1, iClose - iOpen - 1)),
                            fields.at(0) == "Z"});
    }
    return entries;
}

QList<ProcessTable::Entry> ProcessTable::descendants(qint64 iPid)
{
    const QList<Entry> all = read();
    QList<Entry> found;
    // A queue of parents still to be searched, nearest generation first; the starting process
    // itself is not in the result.
    QList<qint64> parents{iPid};
    while (!parents.isEmpty()) {
        const qint64 iParent = parents.takeFirst();
        for (const Entry &entry : all) {
            if (entry.iParent == iParent) {
                found.append(entry);
                parents.append(entry.iPid);
            }
        }
    }
    return found;
}

bool ProcessTable::alive(qint64 iPid)
{
    // Signal 0 delivers nothing and only tests for existence. EPERM means that the process exists
    // but belongs to another user.
    if (::kill(static_cast<pid_t>(iPid), 0) != 0 && errno != EPERM)
        return false;
    // A zombie has ended; it only waits to be collected by its parent.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(iPid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype iClose = line.lastIndexOf(')');
    return iClose < 0 || line.mid(iClose + 2, 1) != "Z";
}
