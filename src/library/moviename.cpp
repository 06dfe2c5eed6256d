/*
 * Decides whether a name leads to an entry directly below the root, and removes a folder tree. The
 * name is tested before it is joined to the root, so the disk lookup for the entry happens only
 * for a plain name under a usable root.
 */
#include "library/moviename.h"

#include "core/pathguard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

MovieName::Check MovieName::check(const QString &sRootFolder, const QString &sName)
{
    if (!PathGuard::isPlainName(sName))
        return Check::NotAName;
    if (!PathGuard::isUsableRoot(sRootFolder))
        return Check::UnusableRoot;
    const QFileInfo folder(sRootFolder + QLatin1Char('/') + sName);
    // exists() follows links, so a broken link counts as present only through isSymLink().
    return folder.exists() || folder.isSymLink() ? Check::Present : Check::Missing;
}

MovieName::Check MovieName::checkFolder(const QString &sRootFolder, const QString &sName)
{
    const Check found = check(sRootFolder, sName);
    // isDir() follows links too: a link to a folder stays Present, a broken one becomes Missing.
    if (found == Check::Present && !QFileInfo(sRootFolder + QLatin1Char('/') + sName).isDir())
        return Check::Missing;
    return found;
}

bool MovieName::removeDir(const QString &sPath)
{
    // A link goes, not what it leads to; a broken link, which exists() does
    // not see, goes as well.
    if (QFileInfo(sPath).isSymLink())
        return QFile::remove(sPath);
    if (!QDir().exists(sPath))
        return true;
    // Depth first, subfolders first; the first failure stops the removal.
    const QFileInfoList entries = QDir(sPath).entryInfoList(
        QDir::NoDotAndDotDot | QDir::System | QDir::Hidden | QDir::AllDirs | QDir::Files, QDir::DirsFirst);
    for (const QFileInfo &entry : entries) {
        // Without the isSymLink() test, a link to a folder would be entered and its target
        // emptied.
        const bool bRemoved = (entry.isDir() && !entry.isSymLink()) ? removeDir(entry.absoluteFilePath())
                                                                     : QFile::remove(entry.absoluteFilePath());
        if (!bRemoved)
            return false;
    }
    return QDir().rmdir(sPath);
}
