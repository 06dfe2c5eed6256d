#include "api/deletecommand.h"

#include "core/logger.h"
#include "core/pathguard.h"
#include "http/httprequest.h"
#include "http/response.h"
#include "transcode/createhandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

DeleteCommand::DeleteCommand(const QString &sRootFolder, CreateHandler *pCreator)
    : m_sRootFolder(sRootFolder)
    , m_pCreator(pCreator)
{
}

QString DeleteCommand::answer(const HttpRequest &request)
{
    const QString sName = request.deleteName();
    Logger::info(QStringLiteral("DELETE movie in %1").arg(Logger::clientText(sName)));

    // Only a plain name directly below a root folder that really is one is
    // removed; a transcode into that folder is ended first, so that nothing
    // writes into it while it goes.
    if (!PathGuard::isUsableRoot(m_sRootFolder)) {
        Logger::error(QStringLiteral("DELETE refused: the root folder %1 is not an absolute path to a folder")
                          .arg(m_sRootFolder));
    } else if (PathGuard::isPlainName(sName)) {
        const QString sFolder = m_sRootFolder + QLatin1Char('/') + sName;
        m_pCreator->stopTranscode(sFolder);
        removeDir(sFolder);
    }

    const QString sBody;
    Response::logBody(QStringLiteral("HTTP response create"), sBody);
    return sBody;
}

bool DeleteCommand::removeDir(const QString &sPath)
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
