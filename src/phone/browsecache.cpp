/*
 * Keeps browse answers by folder path and hands one back only while no change to its folder has
 * been reported and the path still reaches the same device and inode. A miss runs prepare(), the
 * caller's read, then keep(), which stores the answer only if no change was flagged in between.
 * Lookups, prepares and keeps first drain the watch's reports through takeChanges(). Kept answers
 * and pending reads with the same watch number share that watch, which is removed once neither
 * needs it.
 */
#include "phone/browsecache.h"

#include <QFile>
#include <QList>

#include <sys/stat.h>

namespace {

bool statFolder(const QString &sDir, dev_t *pDevice, ino_t *pInode)
{
    struct stat status;
    if (::stat(QFile::encodeName(sDir).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    *pDevice = status.st_dev;
    *pInode = status.st_ino;
    return true;
}

} // namespace

QString BrowseCache::find(const QString &sDir)
{
    takeChanges();
    auto it = m_kept.find(sDir);
    if (it == m_kept.end())
        return QString();
    // Re-pointing a link is no change inside the folder it led to, so the path itself is looked at
    // again.
    if (!stillLeadsTo(it->ticket)) {
        drop(sDir);
        return QString();
    }
    it->iLastUse = ++m_iClock;
    return it->sBody;
}

BrowseCache::Ticket BrowseCache::prepare(const QString &sDir)
{
    takeChanges();
    Ticket ticket;
    ticket.sDir = sDir;
    // Looked up before the watch is added: if the path is re-pointed in between, keep() finds it
    // leading elsewhere and stores nothing.
    if (!statFolder(sDir, &ticket.device, &ticket.inode))
        return ticket;
    ticket.iWatch = m_watch.add(QFile::encodeName(sDir));
    if (ticket.iWatch >= 0) {
        // Only the first of overlapping reads clears the flag; a second, taking the count from 1
        // to 2, must not erase a change the first has yet to see.
        if (m_hPending[ticket.iWatch]++ == 0)
            m_hChangedWhilePending.insert(ticket.iWatch, false);
    }
    return ticket;
}

void BrowseCache::keep(const Ticket &ticket, const QString &sBody)
{
    if (ticket.iWatch < 0)
        return;
    takeChanges();
    const bool bChanged = m_hChangedWhilePending.value(ticket.iWatch, true);
    // The read still holds its watch, so dropping an older answer of the
    // same path keeps it.
    drop(ticket.sDir);
    if (!bChanged && !sBody.isNull() && sBody.size() <= MaxCharacters && stillLeadsTo(ticket)) {
        m_kept.insert(ticket.sDir, Kept { ticket, sBody, ++m_iClock });
        // Room for it: the answers used longest ago go first.
        qsizetype iCharacters = 0;
        for (const Kept &kept : std::as_const(m_kept))
            iCharacters += kept.sBody.size();
        while (m_kept.size() > MaxFolders || iCharacters > MaxCharacters) {
            auto oldest = m_kept.end();
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
                // The new answer is passed over: within MaxCharacters by itself, it fits once the
                // others are gone.
                if (it.key() != ticket.sDir && (oldest == m_kept.end() || it->iLastUse < oldest->iLastUse))
                    oldest = it;
            }
            if (oldest == m_kept.end())
                break;
            iCharacters -= oldest->sBody.size();
            drop(oldest.key());
        }
    }
    // The count goes first, since releaseIfUnused() leaves a pending watch alone.
    if (--m_hPending[ticket.iWatch] == 0) {
        m_hPending.remove(ticket.iWatch);
        m_hChangedWhilePending.remove(ticket.iWatch);
        releaseIfUnused(ticket.iWatch);
    }
}

void BrowseCache::takeChanges()
{
    QList<FolderWatch::Change> changes;
    const bool bComplete = m_watch.takeChanges(&changes);
    if (!bComplete) {
        // Reports were lost: nothing kept can be trusted.
        const QList<QString> dirs = m_kept.keys();
        for (const QString &sDir : dirs)
            drop(sDir);
        // Reads under way may have missed a change too, so their keep() must store nothing.
        for (auto it = m_hChangedWhilePending.begin(); it != m_hChangedWhilePending.end(); ++it)
            it.value() = true;
        return;
    }
    for (const FolderWatch::Change &change : std::as_const(changes)) {
        auto pending = m_hChangedWhilePending.find(change.iWatch);
        if (pending != m_hChangedWhilePending.end())
            pending.value() = true;
        const QList<QString> dirs = m_kept.keys();
        for (const QString &sDir : dirs) {
            if (m_kept.value(sDir).ticket.iWatch == change.iWatch)
                drop(sDir);
        }
    }
}

void BrowseCache::drop(const QString &sDir)
{
    const auto it = m_kept.find(sDir);
    if (it == m_kept.end())
        return;
    // Copied out first, as erasing invalidates the iterator.
    const int iWatch = it->ticket.iWatch;
    m_kept.erase(it);
    releaseIfUnused(iWatch);
}

void BrowseCache::releaseIfUnused(int iWatch)
{
    // Two paths of one folder share its watch, and a read in progress holds
    // it too.
    if (m_hPending.contains(iWatch))
        return;
    for (const Kept &kept : std::as_const(m_kept)) {
        if (kept.ticket.iWatch == iWatch)
            return;
    }
    m_watch.remove(iWatch);
}

bool BrowseCache::stillLeadsTo(const Ticket &ticket) const
{
    dev_t device;
    ino_t inode;
    return statFolder(ticket.sDir, &device, &inode) && device == ticket.device && inode == ticket.inode;
}
