/*
 * Reads the port and the root folder itself and leaves the rest to each part's own fromSettings();
 * a port of 65537, for example, becomes 1.
 */
#include "service/serversettings.h"

#include "core/settings.h"

#include <QSettings>

ServerSettings ServerSettings::fromSettings()
{
    const QSettings settings;
    ServerSettings server;
    server.iPort = static_cast<quint16>(settings.value(SettingsKey::Port, QString()).toInt());
    server.sRootFolder = settings.value(SettingsKey::Root, QString()).toString();
    server.http = HttpSettings::fromSettings();
    server.transcode = TranscodeSettings::fromSettings();
    server.dlna = DlnaSettings::fromSettings();
    return server;
}
