/*
 * Resolves the configured folders once, at construction, and compares each asked path, resolved
 * anew, with that fixed list.
 */
#include "dlna/sharedfolders.h"

#include "core/pathguard.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

SharedFolders::SharedFolders(const QStringList &folders)
{
    for (const QString &sFolder : folders) {
        const QFileInfo info(sFolder);
        if (QDir::isAbsolutePath(sFolder) && info.isDir() && !m_folders.contains(info.canonicalFilePath()))
            m_folders.append(info.canonicalFilePath());
    }
}

bool SharedFolders::contains(const QString &sPath) const
{
    const QString sCanonical = QFileInfo(sPath).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so a missing file is never
    // shared.
    return !sCanonical.isEmpty() && std::any_of(m_folders.cbegin(), m_folders.cend(), [&](const QString &sFolder) {
        return sCanonical == sFolder || sCanonical.startsWith(PathGuard::folderPrefix(sFolder));
    });
}
