#ifndef SHAREDFOLDERS_H
#define SHAREDFOLDERS_H

#include <QString>
#include <QStringList>

// The folders that UPnP AV players may see (the dlnaFolders setting), kept
// as their canonical paths (links followed); a folder that does not exist
// is left out. A path is shared when, once its links are followed, it is
// one of them or lies below one.
class SharedFolders
{
public:
    explicit SharedFolders(const QStringList &folders);

    const QStringList &folders() const { return m_folders; }
    // Follows the path's links first.
    bool contains(const QString &sPath) const;

private:
    QStringList m_folders;
};

#endif // SHAREDFOLDERS_H
