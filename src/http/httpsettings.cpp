#include "http/httpsettings.h"

#include "core/settings.h"

#include <QHostInfo>
#include <QSettings>

HttpSettings HttpSettings::fromSettings()
{
    const QSettings settings;
    HttpSettings http;
    http.bAllowRemote = settings.value(SettingsKey::AllowRemote, false).toBool();
    // The names under which the local network reaches this computer through
    // mDNS: the system's host name and the name the service advertises, each
    // with ".local".
    for (const QString &sName : {QHostInfo::localHostName(), settings.value(SettingsKey::HostName).toString()}) {
        if (!sName.isEmpty() && !sName.contains(QLatin1Char(' ')))
            http.localNames << sName + QStringLiteral(".local");
    }
    return http;
}
