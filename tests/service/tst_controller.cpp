#include "app/startup.h"
#include "logcapture.h"
#include "rawclient.h"
#include "service/mediaserver.h"
#include "service/reelbeam.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void startAndStopAreIdempotent();
    void rootFolderRecreatedAtStart();
    void rootNamingAFileIsLeftAlone();
    void portChangeTakesEffectAtRestart();
    void destructionStopsFirst();

private:
    QTemporaryDir m_parent;
};

void TestController::init()
{
    QSettings settings;
    settings.setValue(SettingsKey::Port, QStringLiteral("0"));
    settings.setValue(SettingsKey::Root, m_parent.filePath(QStringLiteral("Root")));
}

void TestController::startAndStopAreIdempotent()
{
    // Guards that the service starts and stops once, with one signal per real change.
    LogCapture log;
    Reelbeam controller;
    QSignalSpy spy(&controller, &Reelbeam::sigStatusChanged);

    controller.slotStopService();
    QCOMPARE(spy.count(), 0);

    controller.slotStartService();
    controller.slotStartService();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QVERIFY(controller.m_bIsRunning);
    QVERIFY(controller.m_pServer->isListening());
    QCOMPARE(log.lines().filter("HTTP server started").size(), 1);
    QCOMPARE(log.lines().filter("ZEROCONF start broadcast").size(), 1);
    // The listener comes up before the advertisement.
    QVERIFY(log.lines().indexOf(QRegularExpression(".*HTTP server started.*"))
            < log.lines().indexOf("INFO : ZEROCONF start broadcast"));

    controller.slotStopService();
    controller.slotStopService();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    QVERIFY(!controller.m_pServer->isListening());
    QCOMPARE(log.lines().filter("ZEROCONF stop broadcast").size(), 1);
}

void TestController::rootFolderRecreatedAtStart()
{
    // Guards that a root folder removed while stopped is made again at the next start.
    const QString root = m_parent.filePath(QStringLiteral("Root"));
    Reelbeam controller;
    QVERIFY(QFileInfo(root).isDir());
    QCOMPARE(controller.m_sRootFolder, root);
    QVERIFY(QDir(root).removeRecursively());
    controller.slotStartService();
    QVERIFY(QFileInfo(root).isDir());

    // A changed root setting is read at the next start.
    controller.slotStopService();
    const QString other = m_parent.filePath(QStringLiteral("deep/Other"));
    QSettings().setValue(SettingsKey::Root, other);
    controller.slotStartService();
    QVERIFY(QFileInfo(other).isDir());
    QCOMPARE(controller.m_pServer->rootFolder(), other);
}

void TestController::rootNamingAFileIsLeftAlone()
{
    // Guards that a file at the root path is neither replaced nor reported.
    const QString file = m_parent.filePath(QStringLiteral("file-root"));
    QFile touch(file);
    QVERIFY(touch.open(QIODevice::WriteOnly));
    touch.close();
    QSettings().setValue(SettingsKey::Root, file);
    Reelbeam controller;
    controller.slotStartService();
    QVERIFY(QFileInfo(file).isFile());
    QVERIFY(controller.m_bIsRunning);
}

void TestController::portChangeTakesEffectAtRestart()
{
    // Guards that a stop and start applies a changed port.
    Reelbeam controller;
    controller.slotStartService();
    const quint16 first = controller.m_pServer->serverPort();

    const quint16 next = TestEnvironment::freePort();
    QSettings().setValue(SettingsKey::Port, QString::number(next));

    controller.slotStopService();
    controller.slotStartService();
    QCOMPARE(controller.m_pServer->serverPort(), next);
    QVERIFY(next != first);
    QVERIFY(RawClient::get(next, QStringLiteral("/")).contains("This is the Reelbeam"));
}

void TestController::destructionStopsFirst()
{
    // Guards that destroying a running controller reports the stop while its server still exists.
    auto *pController = new Reelbeam();
    pController->slotStartService();
    QPointer<MediaServer> server = pController->m_pServer;
    QList<bool> states;
    bool bServerAlive = false;
    connect(pController, &Reelbeam::sigStatusChanged, this, [&](bool bRunning) {
        states << bRunning;
        bServerAlive = !server.isNull();
    });
    delete pController;
    QCOMPARE(states, QList<bool>{false});
    QVERIFY(bServerAlive);
    QVERIFY(server.isNull());
}

REELBEAM_TEST_MAIN(TestController)
#include "tst_controller.moc"
