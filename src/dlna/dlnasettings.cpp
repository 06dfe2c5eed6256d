/*
 * Builds the server's start-up values from the stored settings and derives its UPnP identity from
 * the computer name and root folder, so no ID has to be stored.
 */
#include "dlna/dlnasettings.h"

#include "core/settings.h"

#include <QSettings>
#include <QSysInfo>
#include <QUuid>

DlnaSettings DlnaSettings::fromSettings()
{
    const QSettings settings;
    DlnaSettings dlna;
    dlna.bEnabled = settings.value(SettingsKey::Dlna, true).toBool();
    QString sHost = settings.value(SettingsKey::HostName).toString();
    // The name chosen here also goes into the UDN, so a changed name makes the server a new device
    // to players.
    if (sHost.isEmpty())
        sHost = QSysInfo::machineHostName();
    dlna.sFriendlyName = QStringLiteral("Reelbeam on %1").arg(sHost);
    dlna.sUdn = udnFor(sHost, settings.value(SettingsKey::Root).toString());
    // Only a missing key gives the default folder; a stored empty list stays empty.
    dlna.sharedFolders = settings.contains(SettingsKey::DlnaFolders)
        ? settings.value(SettingsKey::DlnaFolders).toStringList()
        : QStringList{homeStartFolder()};
    dlna.bAllowRemote = settings.value(SettingsKey::AllowRemote, false).toBool();
    return dlna;
}

QString DlnaSettings::udnFor(const QString &sHostName, const QString &sRootFolder)
{
    // A name-based UUID in a namespace of Reelbeam's own.
    static const QUuid space(QStringLiteral("{5d0c6b7e-8f43-4a6c-9a51-2f0e7d4b1c38}"));
    // The newline keeps "ab" with "c" apart from "a" with "bc".
    const QUuid uuid = QUuid::createUuidV5(space, sHostName + QLatin1Char('\n') + sRootFolder);
    return QStringLiteral("uuid:") + uuid.toString(QUuid::WithoutBraces);
}
