#ifndef FILESTAMP_H
#define FILESTAMP_H

#include <QByteArray>
#include <QtGlobal>

// What stat() tells about one file or folder, links followed: enough to see
// on a later look whether it may have changed. Any write changes the
// modification or status change time, or the size; a replaced entry has
// another inode. A missing entry has a stamp of its own.
class FileStamp
{
public:
    FileStamp() = default;

    // The stamp of a path relative to an open folder. pLinked, when given,
    // tells whether the path itself is a link.
    static FileStamp of(int iFolderFd, const QByteArray &path, bool *pLinked = nullptr);
    // Nanoseconds since the epoch on the clock that file times come from.
    static qint64 now();

    bool exists() const { return m_bExists; }
    // True when the entry last changed before the given time (nanoseconds
    // since the epoch). A missing entry has no change time: it is true.
    bool changedBefore(qint64 iTime) const;

    bool operator==(const FileStamp &other) const;
    bool operator!=(const FileStamp &other) const { return !(*this == other); }

private:
    bool m_bExists = false;
    quint32 m_iMode = 0;
    quint64 m_iDevice = 0;
    quint64 m_iInode = 0;
    qint64 m_iSize = 0;
    qint64 m_iModified = 0;
    qint64 m_iChanged = 0;
};

#endif // FILESTAMP_H
