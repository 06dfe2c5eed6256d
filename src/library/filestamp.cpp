/*
 * Reduces one stat() result to plain numbers that can be kept and compared later; a failed stat()
 * gives the default stamp, so two missing entries are equal.
 */
#include "library/filestamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace {

qint64 nanoseconds(const timespec &time)
{
    // Widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

FileStamp FileStamp::of(int iFolderFd, const QByteArray &path, bool *pLinked)
{
    FileStamp stamp;
    struct stat status;
    bool bFound = false;
    if (pLinked) {
        // Most entries are no links: then one call tells both.
        bFound = ::fstatat(iFolderFd, path.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
        *pLinked = bFound && S_ISLNK(status.st_mode);
        // A link needs a second look that follows it: the stamp then describes the target, while
        // pLinked speaks of the path itself. A broken link ends up as a missing entry with pLinked
        // true.
        if (*pLinked)
            bFound = ::fstatat(iFolderFd, path.constData(), &status, 0) == 0;
    } else {
        bFound = ::fstatat(iFolderFd, path.constData(), &status, 0) == 0;
    }
    if (!bFound)
        return stamp;
    stamp.m_bExists = true;
    stamp.m_iMode = status.st_mode;
    stamp.m_iDevice = status.st_dev;
    stamp.m_iInode = status.st_ino;
    stamp.m_iSize = status.st_size;
    stamp.m_iModified = nanoseconds(status.st_mtim);
    stamp.m_iChanged = nanoseconds(status.st_ctim);
    return stamp;
}

qint64 FileStamp::now()
{
    timespec time;
    ::clock_gettime(CLOCK_REALTIME, &time);
    return nanoseconds(time);
}

bool FileStamp::changedBefore(qint64 iTime) const
{
    // Both times must be strictly earlier: a change at exactly iTime does not count as before it.
    return !m_bExists || (m_iModified < iTime && m_iChanged < iTime);
}

bool FileStamp::operator==(const FileStamp &other) const
{
    return m_bExists == other.m_bExists && m_iMode == other.m_iMode && m_iDevice == other.m_iDevice
        && m_iInode == other.m_iInode && m_iSize == other.m_iSize && m_iModified == other.m_iModified
        && m_iChanged == other.m_iChanged;
}
