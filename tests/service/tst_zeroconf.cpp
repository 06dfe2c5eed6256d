#include "logcapture.h"
#include "programundertest.h"
#include "rawclient.h"
#include "service/mediaserver.h"
#include "service/reelbeam.h"
#include "service/zeroconf.h"
#include "testenvironment.h"
#include "testuser.h"
#include "toolrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include <unistd.h>

namespace {

constexpr int kPublishTimeoutMs = 20000;

// One resolved record as avahi-browse -p prints it.
struct Record
{
    QString sName;
    QString sHost;
    QString sPort;
    QString sTxt;

    bool operator==(const Record &other) const
    {
        return sName == other.sName && sHost == other.sHost && sPort == other.sPort && sTxt == other.sTxt;
    }
};

char *toString(const Record &record)
{
    return qstrdup(qPrintable(QStringLiteral("%1 on %2 port %3 txt %4")
                                  .arg(record.sName, record.sHost, record.sPort, record.sTxt)));
}

// avahi-browse lists TXT entries last to first; on the wire they go in the
// order given to avahi-publish-service: http, version, minVersion, platform.
Record expectedRecord(const QString &sName, const QString &sPort)
{
    return {sName, QHostInfo::localHostName() + QStringLiteral(".local"), sPort,
            QStringLiteral("\"platform=mac\" \"minVersion=1\" \"version=2\" \"http=%1\"").arg(sPort)};
}

// avahi-browse -p writes a blank, a semicolon, a backslash and every byte
// outside printable ASCII as a backslash and three decimal digits.
QString unescapedName(const QString &sField)
{
    const QByteArray field = sField.toUtf8();
    QByteArray name;
    for (qsizetype i = 0; i < field.size(); ++i) {
        bool bDecimal = false;
        const int iByte = field.mid(i + 1, 3).toInt(&bDecimal);
        if (field.at(i) == '\\' && bDecimal && i + 3 < field.size()) {
            name += char(iByte);
            i += 3;
        } else {
            name += field.at(i);
        }
    }
    return QString::fromUtf8(name);
}

// Service names these tests publish: the host name and names with this prefix.
const QString kNamePrefix = QStringLiteral("reelbeam-zc ");

// The records of our service type and names that the daemon knows now, by
// name; other tests sharing the daemon may publish the same type.
// Lines are events: "=" resolves a record, "-" withdraws it again.
QMap<QString, Record> publishedRecords()
{
    QProcess browse;
    browse.start(QStringLiteral("avahi-browse"), {QStringLiteral("-rpt"), Zeroconf::ServiceType});
    if (!browse.waitForFinished(15000) || browse.exitCode() != 0) {
        qWarning("avahi-browse failed: %s", browse.readAllStandardError().constData());
        return {};
    }
    QMap<QString, Record> records;
    const QList<QByteArray> lines = browse.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char(';'));
        if (fields.size() < 6)
            continue;
        const QString sName = unescapedName(fields.at(3));
        if (!sName.startsWith(QHostInfo::localHostName()) && !sName.startsWith(kNamePrefix))
            continue;
        if (fields.size() >= 10 && fields.at(0) == QLatin1String("="))
            records.insert(sName, {sName, fields.at(6), fields.at(8), fields.mid(9).join(QLatin1Char(';'))});
        else if (fields.at(0) == QLatin1String("-"))
            records.remove(sName);
    }
    return records;
}

bool avahiReachable()
{
    if (!TestEnvironment::hasProgram(QStringLiteral("avahi-browse"))
        || !TestEnvironment::hasProgram(Zeroconf::PublishProgram))
        return false;
    QProcess browse;
    browse.start(QStringLiteral("avahi-browse"), {QStringLiteral("-apt")});
    return browse.waitForFinished(15000) && browse.exitStatus() == QProcess::NormalExit && browse.exitCode() == 0;
}

// The processes that run avahi-publish-service: children of iParent (any
// parent when 0) that publish sName (any name when empty).
QList<qint64> publishers(qint64 iParent, const QString &sName = QString())
{
    QList<qint64> pids;
    const QString sParent = QString::number(iParent);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &sPid : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(sPid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(sPid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the comm may hold blanks, so split after it.
        const QString sStat = QString::fromLatin1(stat.readAll());
        const QStringList after = sStat.mid(sStat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        const bool bParent = iParent == 0 || (after.size() > 1 && after.at(1) == sParent);
        const bool bName = sName.isEmpty() || arguments.contains(sName.toUtf8());
        if (bParent && bName && after.value(0) != QLatin1String("Z")
            && QFileInfo(QString::fromLocal8Bit(arguments.value(0))).fileName() == Zeroconf::PublishProgram)
            pids << sPid.toLongLong();
    }
    return pids;
}

// Children of this process that run avahi-publish-service.
QList<qint64> publisherPids()
{
    return publishers(::getpid());
}

// Browses until the daemon's records satisfy the condition or the time is up,
// and returns the last records seen. A browse takes about a second, so the
// wait is bounded by a deadline rather than by a count of tries.
template<typename Condition>
QMap<QString, Record> awaitRecords(Condition condition)
{
    QMap<QString, Record> records;
    (void)QTest::qWaitFor([&] {
        records = publishedRecords();
        return condition(records);
    }, kPublishTimeoutMs);
    return records;
}

void writeSettings(const QString &sHostName, const QString &sPort)
{
    QSettings settings;
    settings.setValue(SettingsKey::HostName, sHostName);
    settings.setValue(SettingsKey::Port, sPort);
    // Only the Zeroconf lines are compared: the media server for TVs stays off.
    settings.setValue(SettingsKey::Dlna, false);
    settings.sync();
}

const QString kStartLine = QStringLiteral("INFO : ZEROCONF start broadcast");
const QString kStopLine = QStringLiteral("INFO : ZEROCONF stop broadcast");
const QString kFailurePrefix = QStringLiteral("ERROR: ZEROCONF avahi-publish-service failed: ");

} // namespace

class TestZeroconf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void publishesDefaultRecordAndWithdrawsIt();
    void restartPublishesChangedSettings();
    void failedPublisherIsLogged_data();
    void failedPublisherIsLogged();
    void nameCollisionTriesTheNextName();
    void stopWithoutChildLogsOnlyItsLine();
    void advertisedOnceAfterAFault_data();
    void advertisedOnceAfterAFault();
};

void TestZeroconf::initTestCase()
{
    QVERIFY(publisherPids().isEmpty());
}

void TestZeroconf::publishesDefaultRecordAndWithdrawsIt()
{
    // Guards against a wrong command line (order, TXT entries, port) and a record left behind after stop.
    REQUIRE_COMPONENT(avahiReachable(), QStringLiteral("avahi-daemon on the system bus, avahi-browse, avahi-publish-service"));
    parseArgs({});
    const QString sHostName = QHostInfo::localHostName();
    LogCapture log(1);
    Zeroconf zeroconf;

    zeroconf.startBroadcast();
    QCOMPARE(log.lines(), QStringList({kStartLine, QStringLiteral("INFO : ZEROCONF   host: %1").arg(sHostName),
                                       QStringLiteral("INFO : ZEROCONF   port: 54340")}));
    const Record expected = expectedRecord(sHostName, QStringLiteral("54340"));
    QMap<QString, Record> records = awaitRecords([&](const auto &seen) { return seen.value(sHostName) == expected; });
    QCOMPARE(records.value(sHostName), expected);
    QCOMPARE(records.size(), 1);
    const QList<qint64> pids = publisherPids();
    QCOMPARE(pids.size(), 1);

    // A second start while the child runs keeps that one child and its record.
    writeSettings(kNamePrefix + QStringLiteral("second start"), QStringLiteral("54399"));
    zeroconf.startBroadcast();
    QCOMPARE(publisherPids(), pids);
    QCOMPARE(publishedRecords().keys(), QStringList({sHostName}));

    log.clear();
    zeroconf.stopBroadcast();
    QCOMPARE(log.lines(), QStringList({kStopLine}));
    QVERIFY(publisherPids().isEmpty());
    QCOMPARE(awaitRecords([](const auto &seen) { return seen.isEmpty(); }).keys(), QStringList());
}

void TestZeroconf::restartPublishesChangedSettings()
{
    // Guards against settings cached across a restart, and a publisher left running after quit.
    REQUIRE_COMPONENT(avahiReachable(), QStringLiteral("avahi-daemon on the system bus, avahi-browse, avahi-publish-service"));
    parseArgs({});
    writeSettings(QHostInfo::localHostName(), QStringLiteral("54340"));
    QTemporaryDir root;
    QSettings().setValue(SettingsKey::Root, root.path());
    LogCapture log(1);
    auto controller = std::make_unique<Reelbeam>();
    controller->slotStartService();
    const QString sOldName = QHostInfo::localHostName();
    const Record oldRecord = expectedRecord(sOldName, QStringLiteral("54340"));
    QCOMPARE(awaitRecords([&](const auto &seen) { return seen.value(sOldName) == oldRecord; }).value(sOldName), oldRecord);

    const QString sNewName = kNamePrefix + QStringLiteral("renamed \u00e9");
    writeSettings(sNewName, QStringLiteral("54341"));
    controller->slotStopService();
    controller->slotStartService();
    const QMap<QString, Record> records = awaitRecords([&](const auto &seen) { return seen.keys() == QStringList({sNewName}); });
    QCOMPARE(records.keys(), QStringList({sNewName}));
    QCOMPARE(records.value(sNewName), expectedRecord(sNewName, QStringLiteral("54341")));
    const QList<qint64> pids = publisherPids();
    QCOMPARE(pids.size(), 1);

    // Quit as start-up does it: stop the service, then destroy the controller.
    controller->slotStopService();
    controller.reset();
    QVERIFY(publisherPids().isEmpty());
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pids.first())));
    QCOMPARE(awaitRecords([](const auto &seen) { return seen.isEmpty(); }).keys(), QStringList());
    QVERIFY(!log.text().contains(QLatin1String("ERROR")));
}

void TestZeroconf::failedPublisherIsLogged_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<bool>("pointsNowhere");
    QTest::addColumn<QString>("reason");
    // The child starts, finds no daemon and ends at once.
    QTest::addRow("no daemon") << QByteArray("DBUS_SYSTEM_BUS_ADDRESS") << true << QStringLiteral("Daemon not running");
    // The tool is not on the search path.
    QTest::addRow("no tool") << QByteArray("PATH") << false << QStringLiteral("No such file or directory");
}

void TestZeroconf::failedPublisherIsLogged()
{
    // Guards against a failed advertisement reported as success, and against it stopping the HTTP service.
    QFETCH(QByteArray, variable);
    QFETCH(bool, pointsNowhere);
    QFETCH(QString, reason);
    if (pointsNowhere) {
        REQUIRE_COMPONENT(TestEnvironment::hasProgram(Zeroconf::PublishProgram), Zeroconf::PublishProgram);
    }
    QTemporaryDir empty;
    const QByteArray saved = qgetenv(variable.constData());
    qputenv(variable.constData(), pointsNowhere ? "unix:path=" + QFile::encodeName(empty.filePath(QStringLiteral("no-bus")))
                                                : QFile::encodeName(empty.path()));
    writeSettings(kNamePrefix + QStringLiteral("failing"), QStringLiteral("0"));
    QSettings().setValue(SettingsKey::Root, empty.path());
    LogCapture log(1);
    Reelbeam controller;
    controller.slotStartService();
    qputenv(variable.constData(), saved);

    QTRY_VERIFY_WITH_TIMEOUT(!log.lines().filter(kFailurePrefix).isEmpty(), kPublishTimeoutMs);
    const QStringList failures = log.lines().filter(kFailurePrefix);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().startsWith(kFailurePrefix) && failures.first().contains(reason), qPrintable(failures.first()));
    // Without the daemon the log says what that means for phones and how to start it.
    QCOMPARE(log.lines().contains("ERROR: " + Zeroconf::NoDaemonHint), reason == QLatin1String("Daemon not running"));
    QVERIFY(controller.m_bIsRunning);
    const QByteArray response = RawClient::get(controller.m_pServer->serverPort(), QStringLiteral("/"));
    QVERIFY2(response.startsWith("HTTP/1.1 200 Ok\r\n"), response.constData());

    // Stopping after the failure is a plain stop: no second error.
    log.clear();
    controller.slotStopService();
    QCOMPARE(log.lines(), QStringList({kStopLine}));
}

void TestZeroconf::nameCollisionTriesTheNextName()
{
    // Guards that a name another advertiser holds is logged and replaced by "NAME (2)", not silently given up.
    REQUIRE_COMPONENT(avahiReachable(), QStringLiteral("avahi-daemon on the system bus, avahi-browse, avahi-publish-service"));
    const QString sName = kNamePrefix + QStringLiteral("taken");
    QProcess other;
    other.start(Zeroconf::PublishProgram, {QStringLiteral("-s"), sName, Zeroconf::ServiceType, QStringLiteral("1234")});
    QVERIFY(other.waitForStarted());
    QVERIFY(awaitRecords([&](const auto &seen) { return seen.contains(sName); }).contains(sName));

    writeSettings(sName, QStringLiteral("54342"));
    LogCapture log(1);
    Zeroconf zeroconf;
    zeroconf.startBroadcast();
    const QString sRenamed = sName + QStringLiteral(" (2)");
    const QMap<QString, Record> records = awaitRecords([&](const auto &seen) { return seen.contains(sRenamed); });
    QCOMPARE(records.value(sRenamed), expectedRecord(sRenamed, QStringLiteral("54342")));
    QCOMPARE(records.value(sName).sPort, QStringLiteral("1234"));
    const QStringList failures = log.lines().filter(kFailurePrefix);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains(QLatin1String("collision"), Qt::CaseInsensitive), qPrintable(failures.first()));
    QVERIFY(log.contains(QStringLiteral("INFO : ZEROCONF   advertising as: %1").arg(sRenamed)));
    QCOMPARE(QSettings().value(SettingsKey::HostName).toString(), sName);

    zeroconf.stopBroadcast();
    other.terminate();
    QVERIFY(other.waitForFinished());
    QCOMPARE(awaitRecords([](const auto &seen) { return seen.isEmpty(); }).keys(), QStringList());
}

void TestZeroconf::stopWithoutChildLogsOnlyItsLine()
{
    // Guards against a stop that fails, blocks or reports an error when nothing was advertised.
    LogCapture log(0);
    Zeroconf zeroconf;
    QElapsedTimer timer;
    timer.start();
    zeroconf.stopBroadcast();
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(log.lines(), QStringList({kStopLine}));
}

void TestZeroconf::advertisedOnceAfterAFault_data()
{
    QTest::addColumn<bool>("killServer");
    // The daemon goes away (a restart, an upgrade): the publisher exits
    // ("Daemon connection failed") and the service starts it again.
    QTest::addRow("avahi-daemon restarted") << false;
    // The server is killed: its publisher ends with it and withdraws the
    // record, so that the next start is not renamed "NAME (2)".
    QTest::addRow("server killed") << true;
}

void TestZeroconf::advertisedOnceAfterAFault()
{
    // Guards that the real program is found again, once and under its own name, after avahi-daemon restarts or
    // after it was killed with SIGKILL, and that no publisher outlives it.
    QFETCH(bool, killServer);
    REQUIRE_COMPONENT(avahiReachable(), QStringLiteral("avahi-daemon on the system bus, avahi-browse, avahi-publish-service"));
    const QString sState = qEnvironmentVariable("REELBEAM_AVAHI_STATE");
    REQUIRE_COMPONENT(killServer || (TestUser::isRoot() && !sState.isEmpty()),
                      QStringLiteral("root and the tests' own avahi-daemon (tests/env/avahi.sh), to restart it"));
    const QString sName = kNamePrefix + (killServer ? QStringLiteral("killed") : QStringLiteral("daemon restarted"));
    ProgramUnderTest program;
    program.setSetting(QStringLiteral("hostname"), sName);
    QVERIFY(program.start());
    QVERIFY2(program.waitUntilAnswering(), program.output().right(3000).constData());
    const Record expected = expectedRecord(sName, QString::number(program.port()));
    const auto advertisedOnce = [&](const QMap<QString, Record> &seen) {
        return seen.keys() == QStringList({sName}) && seen.value(sName) == expected;
    };
    QCOMPARE(awaitRecords(advertisedOnce).value(sName), expected);
    const QString sAdvertised = QStringLiteral("INFO : ZEROCONF advertised as: ") + sName;
    // The console's lines of both runs.
    const auto logged = [&](const QString &sLine) { return QString::fromUtf8(program.output()).count(sLine); };

    if (killServer) {
        const QList<qint64> before = publishers(program.process().processId(), sName);
        QCOMPARE(before.size(), 1);
        program.process().kill();
        QVERIFY(program.process().waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(publishers(0, sName).isEmpty(), kPublishTimeoutMs);
        QCOMPARE(awaitRecords([](const auto &seen) { return seen.isEmpty(); }).keys(), QStringList());
        QVERIFY(program.start());
        QVERIFY2(program.waitUntilAnswering(), program.output().right(3000).constData());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(logged(sAdvertised) == 1, kPublishTimeoutMs);
        QVERIFY(ToolRun::run(QStringLiteral("bash"),
                             {QStringLiteral(REELBEAM_SOURCE_DIR "/tests/env/avahi.sh"), QStringLiteral("restart-daemon"), sState}));
    }
    const QMap<QString, Record> records = awaitRecords(advertisedOnce);
    QCOMPARE(records.keys(), QStringList({sName}));
    QCOMPARE(records.value(sName), expected);
    QCOMPARE(publishers(0, sName).size(), 1);
    // The log says that it was advertised again; the daemon's absence is
    // one failure, not one per retry.
    QTRY_VERIFY_WITH_TIMEOUT(logged(sAdvertised) == 2, kPublishTimeoutMs);
    QCOMPARE(logged(kFailurePrefix + QStringLiteral("Client failure, exiting: Daemon connection failed")), killServer ? 0 : 1);
    QVERIFY(program.quit());
    QTRY_VERIFY_WITH_TIMEOUT(publishers(0, sName).isEmpty(), kPublishTimeoutMs);
}

REELBEAM_TEST_MAIN(TestZeroconf)
#include "tst_zeroconf.moc"
