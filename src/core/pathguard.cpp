/*
 * Turns a root folder and a relative path into a canonical path, or a null string when the result
 * is not allowed, and checks or opens regular files. resolveServed() tries resolveInside() first;
 * when that refuses, linkedEntryFolder() finds the folder behind a link in the root, and
 * resolveInside() runs again with that folder as its root. The resolvers open nothing.
 * openRegularFile() does not rely on them: it judges the file's type on the descriptor it has
 * opened. No state is kept between calls.
 */
#include "core/pathguard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QStringList>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

bool PathGuard::isControlCharacter(const QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

bool PathGuard::hasControlCharacters(const QString &sText)
{
    return std::any_of(sText.cbegin(), sText.cend(), isControlCharacter);
}

bool PathGuard::isUsableRoot(const QString &sRoot)
{
    if (sRoot.isEmpty() || !QDir::isAbsolutePath(sRoot) || hasControlCharacters(sRoot))
        return false;
    // isDir() follows links, so the root may itself be a link to a folder.
    return QFileInfo(sRoot).isDir();
}

bool PathGuard::isPlainName(const QString &sName)
{
    return !sName.isEmpty() && sName != QLatin1String(".") && sName != QLatin1String("..")
        && !sName.contains(QLatin1Char('/')) && !hasControlCharacters(sName);
}

QString PathGuard::folderPrefix(const QString &sFolder)
{
    // The closing slash makes a prefix test stop at a whole name: without it "/srv/films2" would
    // count as lying below "/srv/films".
    return sFolder.endsWith(QLatin1Char('/')) ? sFolder : sFolder + QLatin1Char('/');
}

QString PathGuard::resolveInside(const QString &sRoot, const QString &sRelative)
{
    if (!isUsableRoot(sRoot) || hasControlCharacters(sRelative))
        return QString();
    const QString sCanonicalRoot = QFileInfo(sRoot).canonicalFilePath();
    // canonicalFilePath() follows links, removes ".." and gives an empty string for a path that
    // does not exist, so a missing file is refused below.
    const QString sCanonical = QFileInfo(sRoot + QLatin1Char('/') + sRelative).canonicalFilePath();
    if (sCanonicalRoot.isEmpty() || sCanonical.isEmpty())
        return QString();
    const QString sPrefix = folderPrefix(sCanonicalRoot);
    // With the root /srv/films, "a/../../x" resolves to /srv/x and fails the prefix test. The size
    // test matters for the root "/", where the root's own path equals the prefix.
    if (!sCanonical.startsWith(sPrefix) || sCanonical.size() == sPrefix.size())
        return QString();
    return sCanonical;
}

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinkHops = 40;

// /proc and /sys themselves, or a path below either.
bool isKernelPath(const QString &sPath)
{
    return sPath == QLatin1String("/proc") || sPath == QLatin1String("/sys") || sPath.startsWith(QLatin1String("/proc/"))
        || sPath.startsWith(QLatin1String("/sys/"));
}

// sRelative split at its first "/" after any leading ones: the root entry's
// name and the rest.
QPair<QString, QString> splitEntry(const QString &sRelative)
{
    // "//Films/a/b.mkv" gives "Films" and "a/b.mkv"; "Films" and "Films/" both give an empty rest.
    qsizetype iStart = 0;
    while (iStart < sRelative.size() && sRelative.at(iStart) == QLatin1Char('/'))
        ++iStart;
    const qsizetype iSlash = sRelative.indexOf(QLatin1Char('/'), iStart);
    if (iSlash < 0)
        return qMakePair(sRelative.mid(iStart), QString());
    return qMakePair(sRelative.mid(iStart, iSlash - iStart), sRelative.mid(iSlash + 1));
}

} // namespace

QString PathGuard::linkedEntryFolder(const QString &sRoot, const QString &sRelative)
{
    if (!isUsableRoot(sRoot) || hasControlCharacters(sRelative))
        return QString();
    const auto [sEntry, sRest] = splitEntry(sRelative);
    // An empty rest names the link itself, not something below it, and is refused.
    if (!isPlainName(sEntry) || sRest.isEmpty())
        return QString();
    const QFileInfo entry(folderPrefix(sRoot) + sEntry);
    // isDir() looks at the link's target, so a dangling link or a link to a file ends here.
    if (!entry.isSymLink() || !entry.isDir())
        return QString();
    return entry.canonicalFilePath();
}

QString PathGuard::resolveServed(const QString &sRoot, const QString &sRelative)
{
    const QString sInside = resolveInside(sRoot, sRelative);
    if (!sInside.isNull())
        return sInside;
    const QString sFolder = linkedEntryFolder(sRoot, sRelative);
    if (sFolder.isEmpty())
        return QString();
    const QString sRest = splitEntry(sRelative).second;
    const QStringList components = sRest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The containment test alone would accept a path that leaves the folder and comes back: with a
    // link to /mnt/Videos, the rest "../Videos/a.mkv" ends up inside again. Whole components are
    // compared, so a name such as "a..b" is still allowed.
    if (components.contains(QLatin1String(".")) || components.contains(QLatin1String("..")))
        return QString();
    return resolveInside(sFolder, sRest);
}

bool PathGuard::isRegularInput(const QString &sPath)
{
    const QByteArray path = QFile::encodeName(sPath);
    // A NUL byte would end the path early for the system calls, which would then look at a
    // different name than the one given.
    if (path.isEmpty() || path.contains('\0'))
        return false;
    struct stat status {};
    if (::stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // A link into /proc, such as /proc/self/fd/0, leads on to whatever the
    // process holds open: every step of the way is looked at.
    QString sStep = QDir::cleanPath(sPath);
    // Each round follows one link of the last component. For a link movie.mkv to /proc/self/fd/0,
    // the first canonical path may be an ordinary file, because it is already resolved past /proc;
    // the second round sees /proc/self/fd/0 itself and refuses it. The canonical test also catches
    // a step that reaches /proc or /sys through a linked parent folder.
    for (int iHops = 0; iHops < kMaxLinkHops; ++iHops) {
        if (isKernelPath(sStep) || isKernelPath(QFileInfo(sStep).canonicalFilePath()))
            return false;
        const QFileInfo step(sStep);
        if (!step.isSymLink())
            break;
        // symLinkTarget() gives an absolute path even for a relative link, which the prefix tests
        // in isKernelPath() need.
        sStep = QDir::cleanPath(step.symLinkTarget());
    }
    // The kernel's file systems list their entries as regular files.
    struct statfs fileSystem {};
    // Recognises these file systems by type wherever they are mounted, which the path tests above
    // cannot do. A failed query counts as a refusal.
    if (::statfs(path.constData(), &fileSystem) != 0)
        return false;
    static constexpr unsigned long kKernelFileSystems[] = {
        0x9fa0,     // proc
        0x62656572, // sysfs
        0x64626720, // debugfs
        0x74726163, // tracefs
        0x73636673, // securityfs
        0x62656570, // configfs
        0x27e0eb,   // cgroup
        0x63677270, // cgroup2
        0x6165676c, // pstore
        0xde5e81e4, // efivarfs
    };
    // Compared as unsigned because 0xde5e81e4 does not fit a signed 32-bit word.
    const auto type = static_cast<unsigned long>(fileSystem.f_type);
    for (const unsigned long kernel : kKernelFileSystems) {
        if (type == kernel)
            return false;
    }
    return true;
}

int PathGuard::openRegularFile(const QString &sPath)
{
    const QByteArray path = QFile::encodeName(sPath);
    if (path.isEmpty() || path.contains('\0'))
        return -1;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    // O_NOFOLLOW makes the open fail when the last component is a link; links in earlier
    // components are still followed.
    if (fd < 0)
        return -1;
    struct stat status {};
    // The open descriptor is examined, not the path, so the file that is judged is the one that
    // will be read, even if the name is replaced meanwhile.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never block; the flag only mattered for open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller now owns the descriptor and must close it.
    return fd;
}

bool PathGuard::openRegularFile(QFile *pFile, const QString &sPath)
{
    const int fd = openRegularFile(sPath);
    if (fd < 0)
        return false;
    // With AutoCloseHandle, pFile closes the descriptor when it is closed itself. If open() fails,
    // for instance because pFile is already open, the descriptor is still ours and is closed
    // below.
    if (pFile->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}
