#include "logcapture.h"
#include "startup.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

// Runs the real program with a HOME of its own and a PATH on which "vlc" is
// the given script; with no script, "vlc" is nowhere on the PATH.
struct ProgramRun
{
    QTemporaryDir home;
    QTemporaryDir bin;
    QProcess process;

    explicit ProgramRun(const QByteArray &vlcScript, quint16 iPort)
    {
        const QString settingsFolder = home.path() + "/.config/Brindlewick";
        QDir().mkpath(settingsFolder);
        QSettings settings(settingsFolder + "/Reelbeam.conf", QSettings::NativeFormat);
        settings.setValue("port", QString::number(iPort));
        settings.setValue("hostname", "startup-test");
        settings.sync();
        if (!vlcScript.isEmpty()) {
            QFile vlc(bin.filePath("vlc"));
            vlc.open(QIODevice::WriteOnly);
            vlc.write(vlcScript);
            vlc.close();
            vlc.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.remove("XDG_CONFIG_HOME");
        env.remove("XDG_DATA_HOME");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PATH", vlcScript.isEmpty() ? bin.path() : bin.path() + ":/usr/bin:/bin");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
    }
    QString logFile() const { return home.path() + "/.Brindlewick/Reelbeam/Reelbeam.log"; }
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identity();
    void defaultsOnEmptyStore();
    void storedValuesKept();
    void verboseSwitch_data();
    void verboseSwitch();
    void withoutVlcExitsWithOne();
    void startAndQuitInOrder();
};

void TestStartup::identity()
{
    // Guards the identity that selects the settings store and the version shown.
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Brindlewick"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Reelbeam"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("0.1.3_beta"));
    QCOMPARE(QSettings().fileName(), TestEnvironment::home() + "/.config/Brindlewick/Reelbeam.conf");
}

void TestStartup::defaultsOnEmptyStore()
{
    // Guards the three defaults written on a first start and the lines that report them.
    QSettings().clear();
    LogCapture log;
    parseArgs(QCoreApplication::arguments());

    const QString root = QDir::homePath() + "/.Brindlewick/Reelbeam/Root";
    QSettings settings;
    QCOMPARE(settings.value("hostname").toString(), QHostInfo::localHostName());
    QCOMPARE(settings.value("port").toString(), QStringLiteral("54340"));
    QCOMPARE(settings.value("root").toString(), root);
    QCOMPARE(log.lines(), (QStringList{"INFO : SETTINGS host name: " + QHostInfo::localHostName(),
                                      "INFO : SETTINGS host port: 54340", "INFO : SETTINGS root: " + root,
                                      "INFO : SETTINGS settings file " + settings.fileName()}));
    // Stored as text, and on disk already.
    QCOMPARE(settings.value("port").userType(), QMetaType::QString);
    QFile file(settings.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("port=54340"));
}

void TestStartup::storedValuesKept()
{
    // Guards that stored values win over the defaults and are written back unchanged.
    QSettings().clear();
    {
        QSettings settings;
        settings.setValue("port", "8080");
        settings.setValue("hostname", "den");
        settings.setValue("root", "");
    }
    LogCapture log;
    parseArgs({});
    QSettings settings;
    QCOMPARE(settings.value("port").toString(), QStringLiteral("8080"));
    QCOMPARE(settings.value("hostname").toString(), QStringLiteral("den"));
    QCOMPARE(settings.value("root").toString(), QString());
    QVERIFY(log.contains("INFO : SETTINGS host port: 8080"));
    QVERIFY(log.contains("INFO : SETTINGS root: "));
}

void TestStartup::verboseSwitch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("verbose");
    QTest::addRow("alone") << QStringList{"reelbeam", "--verbose"} << true;
    QTest::addRow("among others") << QStringList{"reelbeam", "-x", "--verbose", "y"} << true;
    QTest::addRow("none") << QStringList{"reelbeam"} << false;
    QTest::addRow("capital") << QStringList{"reelbeam", "--Verbose"} << false;
    QTest::addRow("appended") << QStringList{"reelbeam", "--verbose=1"} << false;
    QTest::addRow("single dash") << QStringList{"reelbeam", "-verbose"} << false;
}

void TestStartup::verboseSwitch()
{
    // Guards that only the exact whole argument switches debug lines on.
    QFETCH(QStringList, arguments);
    QFETCH(bool, verbose);
    QCOMPARE(hasVerboseSwitch(arguments), verbose);
}

void TestStartup::withoutVlcExitsWithOne()
{
    // Guards that the program refuses to run without VLC, before any listener exists.
    const quint16 iPort = freePort();
    ProgramRun run(QByteArray(), iPort);
    run.process.start(REELBEAM_BINARY, {});
    QVERIFY(run.process.waitForFinished(20000));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 1);
    const QString console = QString::fromUtf8(run.process.readAllStandardError());
    QVERIFY2(console.contains("ERROR: ENCODER VLC is not working"), qPrintable(console));
    QVERIFY(!console.contains("HTTP server started"));
    QVERIFY(!QFileInfo::exists(run.home.path() + "/.Brindlewick/Reelbeam/Root"));
}

void TestStartup::startAndQuitInOrder()
{
    // Guards the start-up order and that quitting stops the service before the log goes away.
    const quint16 iPort = freePort();
    ProgramRun run("#!/bin/sh\necho 'access_output_livehttp  HTTP Live streaming output'\n", iPort);
    run.process.start(REELBEAM_BINARY, {"--verbose"});
    QVERIFY(run.process.waitForStarted());
    // The server answers once it runs.
    QTRY_VERIFY_WITH_TIMEOUT(QFile(run.logFile()).size() > 0 && QFile::exists(run.logFile()), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8([&] {
                                 QFile f(run.logFile());
                                 f.open(QIODevice::ReadOnly);
                                 return f.readAll();
                             }()).contains(QStringLiteral("HTTP server started on port %1").arg(iPort)),
                             20000);

    run.process.terminate();
    QVERIFY(run.process.waitForFinished(40000));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);

    const QString console = QString::fromUtf8(run.process.readAllStandardError());
    QFile file(run.logFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(file.readAll());

    // Before the controller made the root folder (and with it the log folder)
    // the lines reached the console only.
    QVERIFY(console.contains("INFO : Reelbeam Client Started"));
    QVERIFY(console.contains("INFO :   Version 0.1.3_beta"));
    QVERIFY(!logged.contains("Reelbeam Client Started"));
    QVERIFY(!logged.contains("SETTINGS"));
    QVERIFY(QFileInfo(run.home.path() + "/.Brindlewick/Reelbeam/Root").isDir());

    const QStringList lines = logged.split('\n', Qt::SkipEmptyParts);
    const auto indexOf = [&](const QString &text) {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).endsWith(text))
                return i;
        }
        return -1;
    };
    const int iServer = indexOf(QStringLiteral(":INFO : HTTP server started on port %1").arg(iPort));
    const int iBroadcast = indexOf(":INFO : ZEROCONF start broadcast");
    QVERIFY(iServer >= 0);
    QVERIFY(iBroadcast > iServer);
    // The last line of the run is the advertiser's stop line.
    QVERIFY2(lines.last().endsWith(":INFO : ZEROCONF stop broadcast"), qPrintable(lines.last()));
}

REELBEAM_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
