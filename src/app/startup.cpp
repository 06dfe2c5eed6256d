#include "startup.h"

#include "logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostInfo>
#include <QSettings>

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brindlewick"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("brindlewick.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Reelbeam"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.3_beta"));
}

QString logFolderPath()
{
    return QStringLiteral("%1/.Brindlewick/Reelbeam/").arg(QDir::homePath());
}

QString defaultRootFolder()
{
    return logFolderPath() + QStringLiteral("Root");
}

bool hasVerboseSwitch(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--verbose"), Qt::CaseSensitive);
}

void parseArgs(QStringList arguments)
{
    Q_UNUSED(arguments);
    QSettings settings;

    // Every value is written back, so after the first start all three keys
    // are stored; nothing is validated here.
    const QString sHostName = settings.value(SettingsKey::HostName, QHostInfo::localHostName()).toString();
    settings.setValue(SettingsKey::HostName, sHostName);
    Logger::info(QStringLiteral("SETTINGS host name: %1").arg(sHostName));

    const QString sPort = settings.value(SettingsKey::Port, QString::fromLatin1(DefaultPort)).toString();
    settings.setValue(SettingsKey::Port, sPort);
    Logger::info(QStringLiteral("SETTINGS host port: %1").arg(sPort));

    const QString sRoot = settings.value(SettingsKey::Root, defaultRootFolder()).toString();
    settings.setValue(SettingsKey::Root, sRoot);
    Logger::info(QStringLiteral("SETTINGS root: %1").arg(sRoot));

    Logger::info(QStringLiteral("SETTINGS settings file %1").arg(settings.fileName()));
    if (!settings.isWritable())
        Logger::error(QStringLiteral("SETTINGS could not write file"));
    settings.sync();
}
