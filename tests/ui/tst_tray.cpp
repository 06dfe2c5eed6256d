#include "app/startup.h"
#include "processtable.h"
#include "programundertest.h"
#include "rawclient.h"
#include "service/mediaserver.h"
#include "service/reelbeam.h"
#include "testenvironment.h"
#include "testuser.h"
#include "ui/maindialog.h"
#include "x11wm.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// These tests need a real X display. Without one, Qt's offscreen platform
// lets the process start so that the checks below report what is missing.
const bool s_bPlatformChosen = [] {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    return true;
}();

const QString kDialogTitle = QStringLiteral("Reelbeam Settings");


bool answers(quint16 iPort)
{
    return RawClient::get(iPort, QStringLiteral("/"), 5000).startsWith("HTTP/1.1 200 Ok\r\n");
}

QStringList xdotool(const QString &sDisplay, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), sDisplay);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromLatin1(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The mapped windows of a process, optionally only those with the given title.
QStringList visibleWindows(const QString &sDisplay, qint64 iPid, const QString &sTitle = QString())
{
    QStringList arguments = {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                             QString::number(iPid)};
    QStringList windows = xdotool(sDisplay, arguments);
    // xdotool's name search also matches windows without a name.
    if (!sTitle.isEmpty())
        windows.removeIf([&](const QString &sWindow) {
            return xdotool(sDisplay, {QStringLiteral("getwindowname"), sWindow}) != QStringList{sTitle};
        });
    return windows;
}

QSize windowSize(const QString &sDisplay, const QString &sWindow)
{
    QSize size;
    for (const QString &sLine : xdotool(sDisplay, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), sWindow})) {
        if (sLine.startsWith(QLatin1String("WIDTH=")))
            size.setWidth(sLine.mid(6).toInt());
        if (sLine.startsWith(QLatin1String("HEIGHT=")))
            size.setHeight(sLine.mid(7).toInt());
    }
    return size;
}

void click(const QString &sDisplay, const QString &sWindow, int iX, int iY, int iButton)
{
    xdotool(sDisplay, {QStringLiteral("mousemove"), QStringLiteral("--window"), sWindow, QString::number(iX),
                       QString::number(iY), QStringLiteral("click"), QString::number(iButton)});
}

// Processes whose parent is this test process and that still run. The test
// process is a child subreaper, so a grandchild that the program under test
// leaves behind ends up here.
QList<qint64> livingChildren()
{
    QList<qint64> children;
    for (const ProcessTable::Entry &entry : ProcessTable::read()) {
        if (!entry.bZombie && entry.iParent == getpid())
            children << entry.iPid;
    }
    return children;
}

QString describe(const QList<qint64> &pids)
{
    QStringList lines;
    for (qint64 iPid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(iPid));
        cmdline.open(QIODevice::ReadOnly);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(iPid));
        stat.open(QIODevice::ReadOnly);
        lines << QStringLiteral("%1 %2 (%3)")
                     .arg(iPid)
                     .arg(QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' ')))
                     .arg(QString::fromLocal8Bit(stat.readAll().trimmed()));
    }
    return lines.join(QLatin1String("; "));
}

// The real program on a display, driven through its windows and tray menu.
class RealProgram
{
public:
    bool start(const QString &sDisplay)
    {
        m_sDisplay = sDisplay;
        QDir().mkpath(m_program.root() + QStringLiteral("/M1"));
        m_program.setSetting(SettingsKey::HostName, QStringLiteral("Tray Test"));
        m_program.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_program.environment().insert(QStringLiteral("DISPLAY"), sDisplay);
        return m_program.start();
    }

    QProcess &process() { return m_program.process(); }
    const QProcess &process() const { return m_program.process(); }
    quint16 port() const { return m_program.port(); }
    QByteArray output() { return m_program.output(); }
    bool quit() { return m_program.quit(); }

    // The listener answers and the dialog is on the screen.
    bool waitUntilShown()
    {
        for (int iTry = 0; iTry < 200 && process().state() == QProcess::Running; ++iTry) {
            if (answers(port()) && !dialogWindows().isEmpty())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    QStringList dialogWindows() const { return visibleWindows(m_sDisplay, process().processId(), kDialogTitle); }

    // The tray icon: the program's one mapped window that is not the dialog
    // (call it while no menu is open).
    QString trayIconWindow() const
    {
        QStringList windows = visibleWindows(m_sDisplay, process().processId());
        for (const QString &sDialog : dialogWindows())
            windows.removeAll(sDialog);
        return windows.size() == 1 ? windows.first() : QString();
    }

    // Opens the tray menu with a right click and clicks one of its entries.
    bool chooseFromTrayMenu(bool bLastEntry)
    {
        const QString sIcon = trayIconWindow();
        if (sIcon.isEmpty())
            return false;
        const QStringList before = visibleWindows(m_sDisplay, process().processId());
        const QSize iconSize = windowSize(m_sDisplay, sIcon);
        click(m_sDisplay, sIcon, iconSize.width() / 2, iconSize.height() / 2, 3);
        QString sMenu;
        for (int iTry = 0; iTry < 100 && sMenu.isEmpty(); ++iTry) {
            for (const QString &sWindow : visibleWindows(m_sDisplay, process().processId()))
                if (!before.contains(sWindow))
                    sMenu = sWindow;
            if (sMenu.isEmpty())
                QTest::qWait(50);
        }
        if (sMenu.isEmpty())
            return false;
        // "Show Reelbeam" is the top entry, "Quit" the bottom one.
        const QSize menuSize = windowSize(m_sDisplay, sMenu);
        click(m_sDisplay, sMenu, menuSize.width() / 2, bLastEntry ? menuSize.height() - 12 : 12, 1);
        return true;
    }

private:
    ProgramUnderTest m_program;
    QString m_sDisplay;
};

} // namespace

class TestTray : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void trayIconAndMenu();
    void closeHidesWhileServerAnswers();
    void minimiseHides();
    void realProgramCloseShowAndQuit();
    void realProgramWithoutTrayEndsOnClose();
    void realProgramEndsOnTerminateWithTray();

private:
    QTemporaryDir *m_pRoot = nullptr;
};

void TestTray::initTestCase()
{
    // Orphans of the program under test are re-parented to this process.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void TestTray::init()
{
    REQUIRE_COMPONENT(QGuiApplication::platformName() == QLatin1String("xcb"), "an X display (tests/env/display.sh)");
    REQUIRE_COMPONENT(QSystemTrayIcon::isSystemTrayAvailable(), "a system-tray host on the display (trayer)");
    m_pRoot = new QTemporaryDir();
    QSettings settings;
    settings.setValue(SettingsKey::HostName, QStringLiteral("traytest"));
    settings.setValue(SettingsKey::Port, QStringLiteral("0"));
    settings.setValue(SettingsKey::Root, m_pRoot->path());
}

void TestTray::cleanup()
{
    delete m_pRoot;
    m_pRoot = nullptr;
}

void TestTray::trayIconAndMenu()
{
    // Guards against a missing tray icon or a menu whose entries differ.
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    auto *pTrayIcon = dialog.findChild<QSystemTrayIcon *>();
    QVERIFY(pTrayIcon);
    QVERIFY(pTrayIcon->isVisible());
    QVERIFY(!pTrayIcon->icon().isNull());
    QCOMPARE(pTrayIcon->contextMenu(), dialog.findChild<QMenu *>());
    QStringList entries;
    for (const QAction *pAction : pTrayIcon->contextMenu()->actions()) {
        entries << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
        QVERIFY(pAction->shortcut().isEmpty());
    }
    QCOMPARE(entries, QStringList({"Show Reelbeam", "Hide Reelbeam", "-", "Quit"}));
}

void TestTray::closeHidesWhileServerAnswers()
{
    // Guards against a close that ends the service instead of sending the window to the tray.
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    reelbeam.slotStartService();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QAction *> actions = dialog.findChild<QMenu *>()->actions();

    QVERIFY(!dialog.close());
    QVERIFY(!dialog.isVisible());
    QVERIFY(reelbeam.m_bIsRunning);
    QVERIFY(answers(reelbeam.m_pServer->serverPort()));

    actions.at(0)->trigger(); // Show Reelbeam
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    actions.at(1)->trigger(); // Hide Reelbeam
    QVERIFY(!dialog.isVisible());
    QVERIFY(answers(reelbeam.m_pServer->serverPort()));
}

void TestTray::minimiseHides()
{
    // Guards against a minimised window that stays in the task bar instead of the tray.
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(markIconic(qgetenv("DISPLAY").constData(), dialog.winId()));
    QTRY_VERIFY(!dialog.isVisible());

    dialog.findChild<QMenu *>()->actions().at(0)->trigger(); // Show Reelbeam
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.isMinimized());
}

void TestTray::realProgramCloseShowAndQuit()
{
    // Guards against close or minimise losing the window, a tray that cannot end the program, and orphans after quit.
    REQUIRE_COMPONENT(TestUser::available(), "the unprivileged test account (REELBEAM_TEST_USER)");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(QStringLiteral("vlc")), "vlc");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(QStringLiteral("xdotool")), "xdotool");
    const QString sDisplay = qEnvironmentVariable("DISPLAY");
    RealProgram program;
    QVERIFY(program.start(sDisplay));
    QVERIFY2(program.waitUntilShown(), program.output().constData());

    // Close as a window manager would: the window goes, the service stays.
    QVERIFY(sendCloseRequest(qPrintable(sDisplay), program.dialogWindows().first().toULong()));
    QTRY_VERIFY(program.dialogWindows().isEmpty());
    QCOMPARE(program.process().state(), QProcess::Running);
    QVERIFY(answers(program.port()));

    QVERIFY(program.chooseFromTrayMenu(false)); // Show Reelbeam
    QTRY_COMPARE(program.dialogWindows().size(), 1);

    // Minimise: the window goes to the tray too, and comes back from it.
    QVERIFY(markIconic(qPrintable(sDisplay), program.dialogWindows().first().toULong()));
    QTRY_VERIFY(program.dialogWindows().isEmpty());
    QVERIFY(program.chooseFromTrayMenu(false)); // Show Reelbeam
    QTRY_COMPARE(program.dialogWindows().size(), 1);

    QVERIFY(program.chooseFromTrayMenu(true)); // Quit
    QVERIFY(program.process().waitForFinished(30000));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    // The service was stopped while the logger was still installed.
    QVERIFY(program.output().contains("INFO : ZEROCONF stop broadcast"));
    QVERIFY(!answers(program.port()));
    // A helper that the program did not wait for (the sanitizers' symbolizer,
    // which matches leak suppressions at exit) may still be on its way out;
    // anything the program should have ended stays, and fails the check.
    QTRY_VERIFY2_WITH_TIMEOUT(livingChildren().isEmpty(), qPrintable(describe(livingChildren())), 10000);
}

void TestTray::realProgramWithoutTrayEndsOnClose()
{
    // Guards against a window that hides on close where no tray could bring it back.
    REQUIRE_COMPONENT(TestUser::available(), "the unprivileged test account (REELBEAM_TEST_USER)");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(QStringLiteral("vlc")), "vlc");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(QStringLiteral("Xvfb")), "Xvfb");
    // A display of its own, with no tray host. Xvfb prints the number it chose.
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-ac")});
    QVERIFY(xvfb.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 30000);
    const QString sDisplay = QStringLiteral(":%1").arg(QString::fromLatin1(xvfb.readLine()).trimmed());

    RealProgram program;
    QVERIFY(program.start(sDisplay));
    QVERIFY2(program.waitUntilShown(), program.output().constData());
    QVERIFY(program.trayIconWindow().isEmpty());

    QVERIFY(sendCloseRequest(qPrintable(sDisplay), program.dialogWindows().first().toULong()));
    QVERIFY(program.process().waitForFinished(30000));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    QVERIFY(!answers(program.port()));

    xvfb.terminate();
    QVERIFY(xvfb.waitForFinished(10000));
}

void TestTray::realProgramEndsOnTerminateWithTray()
{
    // Guards against SIGTERM being refused like a window close when a tray exists.
    REQUIRE_COMPONENT(TestUser::available(), "the unprivileged test account (REELBEAM_TEST_USER)");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(QStringLiteral("vlc")), "vlc");
    RealProgram program;
    QVERIFY(program.start(qEnvironmentVariable("DISPLAY")));
    QVERIFY2(program.waitUntilShown(), program.output().constData());
    QVERIFY(!program.trayIconWindow().isEmpty());
    QVERIFY(program.quit());
    QVERIFY(program.output().contains("INFO : ZEROCONF stop broadcast"));
    QVERIFY(!answers(program.port()));
}

REELBEAM_TEST_MAIN(TestTray)
#include "tst_tray.moc"
