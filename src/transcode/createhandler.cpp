#include "createhandler.h"

CreateHandler::CreateHandler(QString sRootFolder, QObject *parent)
    : QObject(parent)
    , m_sRootFolder(sRootFolder)
{
}

CreateHandler::~CreateHandler() = default;

QString CreateHandler::createMovie(QString url)
{
    Q_UNUSED(url);
    return QString();
}

QString CreateHandler::createTargetFolder(QString sName)
{
    return m_sRootFolder + QLatin1Char('/') + sName;
}

void CreateHandler::writeParamsFile(QString sFolder, QHash<QString, QString> hParams)
{
    Q_UNUSED(sFolder);
    Q_UNUSED(hParams);
}
