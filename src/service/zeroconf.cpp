#include "zeroconf.h"

#include "logger.h"
#include "startup.h"

#include <QProcess>
#include <QSettings>

Zeroconf::Zeroconf(QObject *parent)
    : QObject(parent)
    , m_pProcess(new QProcess(this))
{
}

Zeroconf::~Zeroconf()
{
    stopBroadcast();
}

void Zeroconf::startBroadcast()
{
    QSettings settings;
    const QString sHostName = settings.value(SettingsKey::HostName, QString()).toString();
    const QString sPort = settings.value(SettingsKey::Port, QString()).toString();
    Logger::info(QStringLiteral("ZEROCONF start broadcast"));
    Logger::info(QStringLiteral("ZEROCONF   host: %1").arg(sHostName));
    Logger::info(QStringLiteral("ZEROCONF   port: %1").arg(sPort));
}

void Zeroconf::stopBroadcast()
{
    Logger::info(QStringLiteral("ZEROCONF stop broadcast"));
}
