#ifndef BROWSECACHE_H
#define BROWSECACHE_H

#include "library/folderwatch.h"

#include <QHash>
#include <QString>

#include <sys/types.h>

// The answers of the last few browse commands, each kept for as long as the
// kernel reports no change in its folder. A folder is watched before it is
// read, so a change made while it is read is never missed; a folder whose
// path now leads elsewhere (a link re-pointed, a drive mounted over it) is
// read again too. Where a folder cannot be watched nothing is kept.
class BrowseCache
{
public:
    static constexpr int MaxFolders = 8;
    static constexpr qsizetype MaxCharacters = 8 * 1024 * 1024;

    // The answer kept for the folder, or a null string.
    QString find(const QString &sDir);

    // What a read of the folder is checked against when it is kept.
    struct Ticket
    {
        QString sDir;
        int iWatch = -1;
        dev_t device = 0;
        ino_t inode = 0;
    };
    // Call before reading the folder.
    Ticket prepare(const QString &sDir);
    // Keeps the answer read after prepare(), unless the folder changed since;
    // a null answer ends the read without keeping anything. Every prepare()
    // is followed by one keep().
    void keep(const Ticket &ticket, const QString &sBody);

private:
    struct Kept
    {
        Ticket ticket;
        QString sBody;
        quint64 iLastUse;
    };

    // Drops every answer whose folder the kernel reported changed.
    void takeChanges();
    void drop(const QString &sDir);
    void releaseIfUnused(int iWatch);
    bool stillLeadsTo(const Ticket &ticket) const;

    FolderWatch m_watch;
    QHash<QString, Kept> m_kept;
    // Watches of prepared reads not yet kept or dropped, and how many.
    QHash<int, int> m_hPending;
    QHash<int, bool> m_hChangedWhilePending;
    quint64 m_iClock = 0;
};

#endif // BROWSECACHE_H
