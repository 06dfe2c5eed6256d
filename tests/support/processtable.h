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
};

#endif // PROCESSTABLE_H
