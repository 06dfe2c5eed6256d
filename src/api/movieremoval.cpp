#include "api/movieremoval.h"

#include "core/pathguard.h"
#include "transcode/createhandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

MovieRemoval::Check MovieRemoval::check(const QString &sRootFolder, const QString &sName)
{
    if (!PathGuard::isPlainName(sName))
        return Check::NotAName;
    if (!PathGuard::isUsableRoot(sRootFolder))
        return Check::UnusableRoot;
    const QFileInfo folder(sRootFolder + QLatin1Char('/') + sName);
    return folder.exists() || folder.isSymLink() ? Check::Present : Check::Missing;
}

HttpAnswer MovieRemoval::start(CreateHandler *pCreator, const QString &sFolder, const Answer &answer)
{
    return HttpAnswer::pending(new MovieRemoval(pCreator, sFolder, answer));
}

MovieRemoval::MovieRemoval(CreateHandler *pCreator, const QString &sFolder, const Answer &answer)
{
    // Nothing may write into the folder while it goes.
    pCreator->stopTranscode(sFolder);
    pCreator->whenEnded(sFolder, this, [this, sFolder, answer] { Q_EMIT finished(answer(removeDir(sFolder))); });
}

bool MovieRemoval::removeDir(const QString &sPath)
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
        const bool bRemoved = (entry.isDir() && !entry.isSymLink()) ? removeDir(entry.absoluteFilePath())
                                                                     : QFile::remove(entry.absoluteFilePath());
        if (!bRemoved)
            return false;
    }
    return QDir().rmdir(sPath);
}

std::optional<HttpAnswer> MovieRemoval::refusal(const QString &sRootFolder, const QString &sName, bool bFolder)
{
    switch (check(sRootFolder, sName)) {
    case Check::NotAName:
        return HttpAnswer::error(400, QStringLiteral("Not a movie name"));
    case Check::UnusableRoot:
        return HttpAnswer::error(500, QStringLiteral("The root folder is not usable"));
    case Check::Missing:
        return HttpAnswer::error(404, QStringLiteral("No such movie"));
    case Check::Present:
        break;
    }
    if (bFolder && !QFileInfo(sRootFolder + QLatin1Char('/') + sName).isDir())
        return HttpAnswer::error(404, QStringLiteral("No such movie"));
    return std::nullopt;
}
