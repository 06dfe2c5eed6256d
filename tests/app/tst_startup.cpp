#include "app/startup.h"
#include "logcapture.h"
#include "programundertest.h"
#include "testenvironment.h"
#include "testuser.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QSettings>

namespace {

// The real program on a PATH where "vlc" is the given script; with no
// script, "vlc" is nowhere on the PATH.
void useVlcScript(ProgramUnderTest &program, const QByteArray &vlcScript)
{
    const QString bin = program.workFolder() + "/bin";
    QDir().mkpath(bin);
    if (!vlcScript.isEmpty()) {
        QFile vlc(bin + "/vlc");
        vlc.open(QIODevice::WriteOnly);
        vlc.write(vlcScript);
        vlc.close();
        vlc.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                           | QFile::ExeOther);
    }
    program.environment().insert("PATH", vlcScript.isEmpty() ? bin : bin + ":/usr/bin:/bin");
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identity();
    void defaultsOnEmptyStore();
    void storedValuesKept();
    void unusableRootFallsBack_data();
    void unusableRootFallsBack();
    void verboseSwitch_data();
    void verboseSwitch();
    void withoutVlcExitsWithOne();
    void startAndQuitInOrder();
    void readOnlySettingsAreLoggedAndStartGoesOn();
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
        settings.setValue("root", "/srv/films");
    }
    LogCapture log;
    parseArgs({});
    QSettings settings;
    QCOMPARE(settings.value("port").toString(), QStringLiteral("8080"));
    QCOMPARE(settings.value("hostname").toString(), QStringLiteral("den"));
    QCOMPARE(settings.value("root").toString(), QStringLiteral("/srv/films"));
    QVERIFY(log.contains("INFO : SETTINGS host port: 8080"));
    QVERIFY(log.contains("INFO : SETTINGS root: /srv/films"));
}

void TestStartup::unusableRootFallsBack_data()
{
    QTest::addColumn<QString>("root");
    QTest::addRow("empty") << QString("");
    QTest::addRow("relative") << QString("films/Root");
    QTest::addRow("dot") << QString(".");
}

void TestStartup::unusableRootFallsBack()
{
    // Guards that an empty or relative root, under which create and delete would reach anywhere, is replaced by the default.
    QFETCH(QString, root);
    QSettings().clear();
    QSettings().setValue("root", root);
    LogCapture log;
    parseArgs({});
    const QString sDefault = QDir::homePath() + "/.Brindlewick/Reelbeam/Root";
    QCOMPARE(QSettings().value("root").toString(), sDefault);
    QVERIFY(log.contains(QStringLiteral("ERROR: SETTINGS root \"%1\" is not an absolute path, using %2").arg(root, sDefault)));
    QVERIFY(log.contains("INFO : SETTINGS root: " + sDefault));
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
    ProgramUnderTest program;
    useVlcScript(program, QByteArray());
    QVERIFY(program.start());
    QVERIFY(program.process().waitForFinished(20000));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 1);
    const QString console = QString::fromUtf8(program.output());
    QVERIFY2(console.contains("ERROR: ENCODER VLC is not working"), qPrintable(console));
    QVERIFY(!console.contains("HTTP server started"));
    QVERIFY(!QFileInfo::exists(program.home() + "/.Brindlewick/Reelbeam/Root"));
}

void TestStartup::startAndQuitInOrder()
{
    // Guards the start-up order and that quitting stops the service before the log goes away.
    ProgramUnderTest program;
    program.setSetting("root", QString()); // the default root: it holds the log folder
    program.setSetting("hostname", "startup-test");
    useVlcScript(program, "#!/bin/sh\necho 'access_output_livehttp  HTTP Live streaming output'\n");
    QVERIFY(program.start({"--verbose"}));
    QVERIFY2(program.waitUntilAnswering(), program.output().constData());
    QVERIFY(program.quit());

    const QString console = QString::fromUtf8(program.output());
    const QString logged = program.log();

    // Before the controller made the root folder (and with it the log folder)
    // the lines reached the console only.
    QVERIFY(console.contains("INFO : Reelbeam Client Started"));
    QVERIFY(console.contains("INFO :   Version 0.1.3_beta"));
    QVERIFY(!logged.contains("Reelbeam Client Started"));
    QVERIFY(!logged.contains("SETTINGS"));
    QVERIFY(QFileInfo(program.home() + "/.Brindlewick/Reelbeam/Root").isDir());

    const QStringList lines = logged.split('\n', Qt::SkipEmptyParts);
    const auto indexOf = [&](const QString &text) {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).endsWith(text))
                return i;
        }
        return -1;
    };
    const int iServer = indexOf(QStringLiteral(":INFO : HTTP server started on port %1").arg(program.port()));
    const int iBroadcast = indexOf(":INFO : ZEROCONF start broadcast");
    QVERIFY(iServer >= 0);
    QVERIFY(iBroadcast > iServer);
    // The last line of the run is the advertiser's stop line.
    QVERIFY2(lines.last().endsWith(":INFO : ZEROCONF stop broadcast"), qPrintable(lines.last()));
}

void TestStartup::readOnlySettingsAreLoggedAndStartGoesOn()
{
    // Guards that settings that cannot be written are said in the log, and the server still starts with them.
    REQUIRE_COMPONENT(!TestUser::isRoot() || !TestUser::name().isEmpty(), "the unprivileged test account (root may write anything)");
    ProgramUnderTest program;
    program.setSetting("hostname", "read-only-test");
    program.setSettingsReadOnly(true);
    useVlcScript(program, "#!/bin/sh\necho 'access_output_livehttp  HTTP Live streaming output'\n");
    QVERIFY(program.start());
    QVERIFY2(program.waitUntilAnswering(), program.output().constData());
    QVERIFY(program.quit());
    const QString console = QString::fromUtf8(program.output());
    QVERIFY2(console.contains("ERROR: SETTINGS could not write file"), qPrintable(console));
    QVERIFY(console.contains("INFO : SETTINGS host name: read-only-test"));
}

REELBEAM_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
