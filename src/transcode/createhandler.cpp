#include "transcode/createhandler.h"

#include "core/jsonstring.h"
#include "core/logger.h"
#include "core/pathguard.h"
#include "library/moviefolder.h"
#include "transcode/chaincheck.h"
#include "transcode/vlcencoder.h"

#include <QDir>
#include <QFileInfo>

const QString CreateHandler::StartedBody = QStringLiteral("{\"result\":\"encoding started\"}");
const QString CreateHandler::NotFoundBody = QStringLiteral("{\"errorMessage\":\"Couldn't find file\"}");

CreateHandler::CreateHandler(QString sRootFolder, QObject *parent)
    : QObject(parent)
    , m_sRootFolder(sRootFolder)
{
}

// The encoders are children. Their transcodes are ended together first, so
// that stopping the service waits once, not once per encoder.
CreateHandler::~CreateHandler()
{
    VLCEncoder::endAll(findChildren<VLCEncoder *>(QString(), Qt::FindDirectChildrenOnly));
}

QString CreateHandler::errorBody(const QString &sReason)
{
    return QStringLiteral("{\"errorMessage\":\"%1\"}").arg(JsonString::escape(sReason));
}

QString CreateHandler::createMovie(const QHash<QString, QString> &hParams)
{
    const QString sFile = hParams.value(QStringLiteral("file"));
    Logger::info(QStringLiteral("CREATE file %1").arg(Logger::clientText(sFile)));

    // A root that was removed while the service runs is made again; one that
    // is not an absolute path to a folder takes no movie.
    if (QDir::isAbsolutePath(m_sRootFolder) && !QFileInfo::exists(m_sRootFolder))
        QDir().mkpath(m_sRootFolder);
    if (!PathGuard::isUsableRoot(m_sRootFolder))
        return fail(QStringLiteral("The root folder is not usable"), QString());

    // No file at all is a file that is not found, as it always was.
    const QString sInputProblem = sFile.isEmpty() ? QString() : ChainCheck::checkInput(sFile);
    if (!sInputProblem.isEmpty()) {
        Logger::error(QStringLiteral("CREATE refused %1: %2").arg(Logger::clientText(sFile), sInputProblem));
        return errorBody(sInputProblem);
    }

    // Files and folders alike.
    if (!QFileInfo::exists(sFile)) {
        Logger::error(QStringLiteral("CREATE file no found %1").arg(Logger::clientText(sFile)));
        return NotFoundBody;
    }

    // The folder's name goes into the chain's quoted values, so it holds
    // none of the characters that the chain's syntax treats specially. The
    // chain is checked with that folder in it, before the folder exists.
    const QString sBase = ChainCheck::safeFolderName(QFileInfo(sFile).completeBaseName());
    const QString sPlannedFolder = MovieFolder::uniqueFolderPath(m_sRootFolder, sBase);
    QString sChain = hParams.value(QStringLiteral("sout"));
    sChain.replace(MovieFolder::DestinationMarker, sPlannedFolder);
    const QString sChainProblem = ChainCheck::checkChain(sChain, sPlannedFolder);
    if (!sChainProblem.isEmpty()) {
        Logger::error(QStringLiteral("CREATE refused chain %1: %2").arg(Logger::clientText(sChain), sChainProblem));
        return errorBody(sChainProblem);
    }

    const QString sFolder = createTargetFolder(sBase);
    if (sFolder.isNull())
        return fail(QStringLiteral("Couldn't create the movie folder"), QString());
    if (sFolder != sPlannedFolder)
        return fail(QStringLiteral("Couldn't create the movie folder"), sFolder);
    if (!writeParamsFile(sFolder, hParams))
        return fail(QStringLiteral("Couldn't write the movie's files"), sFolder);

    auto *pEncoder = new VLCEncoder(this);
    if (!pEncoder->startEncoding(sFile, sFolder, hParams.value(QStringLiteral("sout")))) {
        delete pEncoder;
        return fail(QStringLiteral("Couldn't start the transcode"), sFolder);
    }
    return StartedBody;
}

QString CreateHandler::fail(const QString &sReason, const QString &sFolder)
{
    Logger::error(QStringLiteral("CREATE failed in %1: %2").arg(sFolder.isEmpty() ? m_sRootFolder : sFolder, sReason));
    if (!sFolder.isEmpty())
        QDir(sFolder).removeRecursively();
    return errorBody(sReason);
}

QString CreateHandler::createTargetFolder(QString sName)
{
    const QString sPath = MovieFolder::uniqueFolderPath(m_sRootFolder, sName);
    Logger::debug(QStringLiteral("CREATE into folder %1").arg(sPath));
    // One new folder directly below the root; an existing one is never reused.
    if (!QDir().mkdir(sPath))
        return QString();
    return sPath;
}

bool CreateHandler::writeParamsFile(QString sFolder, QHash<QString, QString> hParams)
{
    Logger::debug(QStringLiteral("CREATE write params %1").arg(sFolder + MovieFolder::ParamsFile));
    return MovieFolder::writeParams(sFolder, hParams);
}

void CreateHandler::stopTranscode(const QString &sFolder)
{
    const QString sClean = QDir::cleanPath(sFolder);
    const QList<VLCEncoder *> encoders = findChildren<VLCEncoder *>(QString(), Qt::FindDirectChildrenOnly);
    for (VLCEncoder *pEncoder : encoders) {
        if (QDir::cleanPath(pEncoder->destinationFolder()) != sClean)
            continue;
        pEncoder->stop();
        delete pEncoder;
    }
}
