/*
 * Wraps one non-blocking inotify instance, whose descriptor the methods share. add() hands out
 * watch numbers, and takeChanges() drains the queue and gives the same numbers in its changes.
 * When the instance could not be opened, add() gives -1 and takeChanges() an empty list that
 * counts as complete.
 */
#include "library/folderwatch.h"

#include <cerrno>
#include <cstring>

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// IN_ONLYDIR makes adding a watch fail on anything but a folder; IN_EXCL_UNLINK stops reports
// about entries that are unlinked but still open.
constexpr uint32_t kEvents = IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Local file systems, where every change passes through this kernel.
bool reportsEveryChange(const QByteArray &folder)
{
    struct statfs info;
    if (::statfs(folder.constData(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case NILFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

FolderWatch::FolderWatch()
    : m_iFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
}

FolderWatch::~FolderWatch()
{
    if (m_iFd >= 0)
        ::close(m_iFd);
}

int FolderWatch::add(const QByteArray &folder)
{
    if (m_iFd < 0 || !reportsEveryChange(folder))
        return -1;
    return ::inotify_add_watch(m_iFd, folder.constData(), kEvents);
}

void FolderWatch::remove(int iWatch)
{
    if (m_iFd >= 0 && iWatch >= 0)
        ::inotify_rm_watch(m_iFd, iWatch);
}

bool FolderWatch::takeChanges(QList<Change> *pChanges)
{
    pChanges->clear();
    if (m_iFd < 0)
        return true;
    bool bComplete = true;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t iRead = ::read(m_iFd, buffer, sizeof buffer);
        if (iRead < 0 && errno == EINTR)
            continue;
        // The usual way out: on an empty queue the non-blocking read() fails with EAGAIN.
        if (iRead <= 0)
            break;
        for (ssize_t i = 0; i < iRead;) {
            inotify_event event;
            std::memcpy(&event, buffer + i, sizeof event);
            const char *pName = buffer + i + sizeof event;
            // Events vary in size: event.len counts the name with its zero padding, which
            // QByteArray(pName) cuts off at the first zero.
            i += ssize_t(sizeof event) + event.len;
            if (event.mask & IN_Q_OVERFLOW) {
                // An overflow belongs to no watch, so it only clears the result; the events read
                // around it are still handed over.
                bComplete = false;
                continue;
            }
            pChanges->append(Change { event.wd, event.len ? QByteArray(pName) : QByteArray(),
                                      (event.mask & IN_IGNORED) != 0 });
        }
    }
    return bComplete;
}
