#include "core/pathguard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool PathGuard::hasControlCharacters(const QString &sText)
{
    for (const QChar c : sText) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

bool PathGuard::isUsableRoot(const QString &sRoot)
{
    if (sRoot.isEmpty() || !QDir::isAbsolutePath(sRoot) || hasControlCharacters(sRoot))
        return false;
    return QFileInfo(sRoot).isDir();
}

bool PathGuard::isPlainName(const QString &sName)
{
    return !sName.isEmpty() && sName != QLatin1String(".") && sName != QLatin1String("..")
        && !sName.contains(QLatin1Char('/')) && !hasControlCharacters(sName);
}

QString PathGuard::folderPrefix(const QString &sFolder)
{
    return sFolder.endsWith(QLatin1Char('/')) ? sFolder : sFolder + QLatin1Char('/');
}

QString PathGuard::resolveInside(const QString &sRoot, const QString &sRelative)
{
    if (!isUsableRoot(sRoot) || hasControlCharacters(sRelative))
        return QString();
    const QString sCanonicalRoot = QFileInfo(sRoot).canonicalFilePath();
    const QString sCanonical = QFileInfo(sRoot + QLatin1Char('/') + sRelative).canonicalFilePath();
    if (sCanonicalRoot.isEmpty() || sCanonical.isEmpty())
        return QString();
    const QString sPrefix = folderPrefix(sCanonicalRoot);
    if (!sCanonical.startsWith(sPrefix) || sCanonical.size() == sPrefix.size())
        return QString();
    return sCanonical;
}

int PathGuard::openRegularFile(const QString &sPath)
{
    const QByteArray path = QFile::encodeName(sPath);
    if (path.isEmpty() || path.contains('\0'))
        return -1;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never block; the flag only mattered for open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
