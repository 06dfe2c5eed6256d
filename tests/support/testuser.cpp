/*
 * Lets tests that run as root start programs under an unprivileged account, named by an
 * environment variable. applyTo() switches the child process, while giveTo() and reachableCopy()
 * make files usable for it. Without root, or without a known account, the first two change
 * nothing.
 */
#include "testuser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
bool lookUp(uid_t *pUid, gid_t *pGid)
{
    const QByteArray name = TestUser::name().toLocal8Bit();
    if (name.isEmpty())
        return false;
    const passwd *pEntry = getpwnam(name.constData());
    if (!pEntry)
        return false;
    *pUid = pEntry->pw_uid;
    *pGid = pEntry->pw_gid;
    return true;
}
} // namespace

bool TestUser::isRoot()
{
    return geteuid() == 0;
}

QString TestUser::name()
{
    return qEnvironmentVariable("REELBEAM_TEST_USER");
}

bool TestUser::available()
{
    uid_t uid;
    gid_t gid;
    return !isRoot() || lookUp(&uid, &gid);
}

void TestUser::applyTo(QProcess &process)
{
    uid_t uid;
    gid_t gid;
    if (!isRoot() || !lookUp(&uid, &gid))
        return;
    // The order matters: once setuid() has given up root, the groups can no longer be changed.
    // Exit code 127 keeps the program from running as root if a step fails.
    process.setChildProcessModifier([uid, gid] {
        // Runs in the child between fork and exec: only async-signal-safe calls.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(127);
    });
}

bool TestUser::giveTo(const QString &sPath)
{
    uid_t uid;
    gid_t gid;
    if (!isRoot() || !lookUp(&uid, &gid))
        return true;
    // lchown() changes a link itself and not its target, and links to folders are not entered
    // below, so nothing outside the tree changes owner.
    bool bOk = ::lchown(QFile::encodeName(sPath).constData(), uid, gid) == 0;
    QFileInfo info(sPath);
    if (info.isDir() && !info.isSymLink()) {
        const QFileInfoList entries = QDir(sPath).entryInfoList(
            QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
        // The recursive call stands first so that a failure does not stop the remaining entries
        // from being handed over.
        for (const QFileInfo &entry : entries)
            bOk = giveTo(entry.absoluteFilePath()) && bOk;
    }
    return bOk;
}

QString TestUser::reachableCopy(const QString &sExecutable, const QString &sFolder)
{
    const QString sCopy = sFolder + QLatin1Char('/') + QFileInfo(sExecutable).fileName();
    // QFile::copy() does not overwrite, so an earlier copy has to go first.
    QFile::remove(sCopy);
    if (!QFile::copy(sExecutable, sCopy))
        return QString();
    QFile::setPermissions(sCopy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // Every folder on the way must be open to the account.
    QFile::setPermissions(sFolder, QFile::permissions(sFolder) | QFile::ExeOther | QFile::ReadOther);
    return sCopy;
}
