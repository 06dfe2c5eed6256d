#ifndef FOLDERWATCH_H
#define FOLDERWATCH_H

#include <QByteArray>
#include <QList>

// Changes in watched folders as the kernel reports them (inotify): entries
// created, removed, renamed, written or changed in their attributes, and
// the folder itself changed, moved or removed. The reports are taken when
// asked for, not through the event loop, so a caller sees every change
// made before it asks.
class FolderWatch
{
public:
    FolderWatch();
    ~FolderWatch();

    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // A watch on a folder (links followed), or -1 when it cannot have one:
    // the user's limit of watches is reached, or the folder lies on a file
    // system that does not report changes made elsewhere (NFS, SMB, FUSE).
    // A folder that is already watched gives its watch again.
    int add(const QByteArray &folder);
    void remove(int iWatch);

    struct Change
    {
        int iWatch;
        // The entry in the folder; empty for the folder itself.
        QByteArray name;
        // The watch has ended: its folder is gone, or the watch was removed.
        bool bEnded;
    };

    // What was reported since the last call, oldest first. False when the
    // kernel's queue overflowed and reports were lost.
    bool takeChanges(QList<Change> *pChanges);

private:
    int m_iFd;
};

#endif // FOLDERWATCH_H
