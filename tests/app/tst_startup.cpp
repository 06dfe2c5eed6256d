#include "app/commandline.h"
#include "app/startup.h"
#include "service/webaddresses.h"
#include "ui/qrcode.h"
#include "logcapture.h"
#include "programundertest.h"
#include "testenvironment.h"
#include "testuser.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>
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
    void commandLine_data();
    void commandLine();
    void programAnswersOptions_data();
    void programAnswersOptions();
    void headlessConsoleShowsOnlyTheLog();
    void headlessTerminalShowsTheWayIn();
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

void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<bool>("headless");
    using A = CommandLine::Action;
    QTest::addRow("none") << QStringList{"reelbeam"} << int(A::Run) << false << false;
    QTest::addRow("verbose") << QStringList{"reelbeam", "--verbose"} << int(A::Run) << true << false;
    QTest::addRow("headless and verbose") << QStringList{"reelbeam", "--headless", "--verbose"} << int(A::Run) << true << true;
    QTest::addRow("help") << QStringList{"reelbeam", "--help"} << int(A::ShowHelp) << false << false;
    QTest::addRow("short help") << QStringList{"reelbeam", "-h"} << int(A::ShowHelp) << false << false;
    QTest::addRow("version") << QStringList{"reelbeam", "--version"} << int(A::ShowVersion) << false << false;
    QTest::addRow("unknown option") << QStringList{"reelbeam", "--bogus"} << int(A::Fail) << false << false;
    QTest::addRow("capital") << QStringList{"reelbeam", "--Verbose"} << int(A::Fail) << false << false;
    QTest::addRow("value on a switch") << QStringList{"reelbeam", "--verbose=1"} << int(A::Fail) << false << false;
    QTest::addRow("single dash word") << QStringList{"reelbeam", "-verbose"} << int(A::Fail) << false << false;
    QTest::addRow("stray argument") << QStringList{"reelbeam", "--verbose", "y"} << int(A::Fail) << false << false;
}

void TestStartup::commandLine()
{
    // Guards what each command line does: only the known options run, anything else is a usage error.
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(bool, verbose);
    QFETCH(bool, headless);
    const CommandLine commandLine(arguments);
    QCOMPARE(int(commandLine.action()), action);
    QCOMPARE(commandLine.error().isEmpty(), commandLine.action() != CommandLine::Action::Fail);
    if (commandLine.action() == CommandLine::Action::Run) {
        QCOMPARE(commandLine.verbose(), verbose);
        QCOMPARE(commandLine.headless(), headless);
    }
}

void TestStartup::programAnswersOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // the start of standard output, or of standard error for errors
    QTest::addColumn<QString>("alsoSays");
    QTest::addRow("version") << QStringList{"--version"} << 0 << "Reelbeam 0.1.3_beta\n" << QString();
    // Says what a missing avahi-daemon means and how to start it.
    QTest::addRow("help") << QStringList{"--help"} << 0 << "Usage: reelbeam [options]\n"
                          << "\"sudo systemctl enable --now avahi-daemon\"";
    QTest::addRow("unknown") << QStringList{"--bogus"} << 2 << "reelbeam: Unknown option 'bogus'.\nTry 'reelbeam --help'.\n"
                             << QString();
}

void TestStartup::programAnswersOptions()
{
    // Guards the program's own answers: they need no display, no VLC and no settings.
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(REELBEAM_BINARY), arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), exitCode);
    const QByteArray printed = exitCode == 0 ? process.readAllStandardOutput() : process.readAllStandardError();
    QVERIFY2(printed.startsWith(output.toUtf8()), printed.constData());
    QFETCH(QString, alsoSays);
    QVERIFY2(printed.contains(alsoSays.toUtf8()), printed.constData());
}

void TestStartup::headlessConsoleShowsOnlyTheLog()
{
    // Guards that --headless needs no display and that its console carries log lines and nothing else.
    ProgramUnderTest program;
    program.environment().remove("DISPLAY");
    program.environment().insert("QT_QPA_PLATFORM", "xcb");
    useVlcScript(program, "#!/bin/sh\necho 'access_output_livehttp  HTTP Live streaming output'\n");
    QVERIFY(program.start({"--headless"}));
    QVERIFY2(program.waitUntilAnswering(), program.output().constData());
    QVERIFY(program.quit());
    static const QRegularExpression logLine(QStringLiteral("^\"\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}:(DEBUG|INFO |ERROR): "));
    const QStringList lines = QString::fromUtf8(program.output()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(lines.size() > 5);
    for (const QString &sLine : lines)
        QVERIFY2(logLine.match(sLine).hasMatch(), qPrintable(sLine));
}

void TestStartup::headlessTerminalShowsTheWayIn()
{
    // Guards that a computer without a display says where a phone opens the web player: every address in the
    // log, and on a terminal the first as a QR code.
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("script"), "script (util-linux)");
    ProgramUnderTest program;
    program.environment().remove("DISPLAY");
    program.setTerminal(true);
    useVlcScript(program, "#!/bin/sh\necho 'access_output_livehttp  HTTP Live streaming output'\n");
    QVERIFY(program.start({"--headless"}));
    QVERIFY2(program.waitUntilAnswering(), program.output().constData());
    const QStringList addresses = WebAddresses::forPort(program.port());
    const QString sFirst = addresses.constFirst();
    const QString sShown = QStringLiteral("\nOpen %1 on a phone on this network, or scan:\n").arg(sFirst)
                           + QrCode::terminalText(sFirst);
    QTRY_VERIFY2_WITH_TIMEOUT(QString::fromUtf8(program.output()).remove('\r').contains(sShown),
                              program.output().constData(), 10000);
    QVERIFY(program.quit());
    const QString console = QString::fromUtf8(program.output()).remove('\r');
    for (const QString &sAddress : addresses)
        QVERIFY2(console.contains(":INFO : WEB player at " + sAddress + "\"\n"), qPrintable(console));
    // Each address is one the program answers at.
    QVERIFY(QRegularExpression("\\Ahttp://[^/:]+:" + QString::number(program.port()) + "/web/\\z").match(sFirst).hasMatch());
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
