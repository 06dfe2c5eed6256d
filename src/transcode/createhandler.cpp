#include "createhandler.h"

#include "logger.h"
#include "moviefolder.h"
#include "urlparser.h"
#include "vlcencoder.h"

#include <QDir>
#include <QFileInfo>

const QString CreateHandler::StartedBody = QStringLiteral("{\"result\":\"encoding started\"}");
const QString CreateHandler::NotFoundBody = QStringLiteral("{\"errorMessage\":\"Couldn't find file\"}");

CreateHandler::CreateHandler(QString sRootFolder, QObject *parent)
    : QObject(parent)
    , m_sRootFolder(sRootFolder)
{
}

// The encoders are children: destroying them here ends their transcodes.
CreateHandler::~CreateHandler() = default;

QString CreateHandler::createMovie(QString url)
{
    const QHash<QString, QString> hParams = UrlParser::extractSetFromCreate(url);
    const QString sFile = hParams.value(QStringLiteral("file"));
    Logger::info(QStringLiteral("CREATE file %1").arg(sFile));

    // Files and folders alike; a relative path is taken from the current folder.
    if (!QFileInfo::exists(sFile)) {
        Logger::error(QStringLiteral("CREATE file no found %1").arg(sFile));
        return NotFoundBody;
    }

    const QString sFolder = createTargetFolder(QFileInfo(sFile).completeBaseName());
    writeParamsFile(sFolder, hParams);

    // The answer is the same whether or not the folder, the files and the
    // child could be made; those outcomes show in the log only.
    auto *pEncoder = new VLCEncoder(this);
    pEncoder->startEncoding(sFile, sFolder, hParams.value(QStringLiteral("sout")));
    return StartedBody;
}

QString CreateHandler::createTargetFolder(QString sName)
{
    const QString sPath = MovieFolder::uniqueFolderPath(m_sRootFolder, sName);
    Logger::debug(QStringLiteral("CREATE into folder %1").arg(sPath));
    QDir().mkpath(sPath);
    return sPath;
}

void CreateHandler::writeParamsFile(QString sFolder, QHash<QString, QString> hParams)
{
    Logger::debug(QStringLiteral("CREATE write params %1").arg(sFolder + MovieFolder::ParamsFile));
    MovieFolder::writeParams(sFolder, hParams);
}
