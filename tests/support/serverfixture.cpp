#include "serverfixture.h"

#include "app/startup.h"
#include "library/moviecatalogue.h"
#include "service/mediaserver.h"

#include <QSettings>
#include <QTest>

ServerFixture::ServerFixture()
{
    QSettings settings;
    settings.setValue(SettingsKey::Port, QStringLiteral("0"));
    settings.setValue(SettingsKey::Root, m_root.path());
    // The media server for TVs has its own sockets and log lines; the tests
    // that want it start the program with it (tests/dlna).
    settings.setValue(SettingsKey::Dlna, false);
    settings.sync();
    server = new MediaServer();
    server->startServer();
    waitForCatalogue();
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
    waitForCatalogue();
}

void ServerFixture::restart(const ServerSettings &settings)
{
    server->stopServer();
    server->startServer(settings);
    waitForCatalogue();
}

void ServerFixture::waitForCatalogue()
{
    // The server listens before it has read the catalogue; a test starts
    // from a server that has.
    if (server->movies())
        QVERIFY2(QTest::qWaitFor([this] { return server->movies()->isScanned(); }, 30000),
                 "the catalogue was not read within 30 s");
}

ServerSettings ServerFixture::settings() const
{
    return ServerSettings::fromSettings();
}
