#include "serverfixture.h"

#include "app/startup.h"
#include "service/mediaserver.h"

#include <QSettings>

ServerFixture::ServerFixture()
{
    QSettings settings;
    settings.setValue(SettingsKey::Port, QStringLiteral("0"));
    settings.setValue(SettingsKey::Root, m_root.path());
    settings.sync();
    server = new MediaServer();
    server->startServer();
}

ServerFixture::~ServerFixture()
{
    delete server;
}

quint16 ServerFixture::port() const
{
    return server->serverPort();
}

void ServerFixture::restart()
{
    server->stopServer();
    server->startServer();
}
