#ifndef PROCESSTABLE_H
#define PROCESSTABLE_H

#include <QList>
#include <QString>

// Every process on the machine, read from /proc, for tests that check what
// a program leaves running.
class ProcessTable
{
public:
    struct Entry
    {
        qint64 iPid;
        qint64 iParent;
        QString sName;
        bool bZombie;
    };

    static QList<Entry> read();
    // The children of the process, their children, and so on, as they run
    // now.
    static QList<Entry> descendants(qint64 iPid);
    // True while the process runs: it exists and is not a zombie.
    static bool alive(qint64 iPid);
};

#endif // PROCESSTABLE_H
