/*
 * Drives the settings dialog against a real Reelbeam controller and checks its form, field
 * locking, stored settings, movie list, menus and posters. Qt Test runs init() before each test
 * row, so a fresh temporary root and known settings exist before the test body builds the
 * controller and then the dialog on top of it. The tests act through clicks, typed keys or
 * controller slots, and read the outcome back from widgets found by object name, from QSettings,
 * from the controller's members, from captured log lines or over TCP. Movie folders written under
 * the root are what the list is expected to show.
 */
#include "app/startup.h"
#include "logcapture.h"
#include "rawclient.h"
#include "service/mediaserver.h"
#include "service/reelbeam.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "ui/maindialog.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"
#include "library/transcodestate.h"
#include "ui/movieprogressdelegate.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QValidator>

namespace {

// Compared with the dialog's style sheet character by character, so the leading space, the indents
// and the line breaks all count. formLayoutAndLook() also pins the length, so a deliberate change
// must update both places.
const QString kStyleSheet = QStringLiteral(
    " QLineEdit {\n     border: 2px solid gray;\n     border-radius:4px;\n     background: white;\n"
    "     selection-background-color: darkgray;\n }\n\n QPushButton {\n     border: 2px solid gray;\n"
    "     border-radius: 4px;\n     background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,\n"
    "                                       stop: 0 #f6f7fa, stop: 1 #dadbde);\n     padding-left: 4px;\n"
    "     padding-right: 4px;\n    padding-top: 1px;\n    padding-bottom: 1px;\n }\n\n QPushButton:pressed {\n"
    "     background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,\n"
    "                                       stop: 0 #dadbde, stop: 1 #f6f7fa);\n }");

// Searches the whole tree below the parent, so a widget inside a tab page or a nested layout is
// found straight from the dialog. Both the object name and the type T must match; otherwise the
// result is null.
template<typename T>
T *named(const QObject *pParent, const char *pName)
{
    return pParent->findChild<T *>(QLatin1String(pName));
}

// A port that nothing listens on right now.

bool accepts(quint16 iPort)
{
    // Tries a real connection over IPv4 loopback. A refused connection ends the wait early with
    // false, and the five seconds are only the upper limit.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, iPort);
    return socket.waitForConnected(5000);
}

// Returns the row texts sorted, so a comparison does not depend on the order in which rows were
// added. Expected lists must therefore be written in sorted order too.
QStringList listTexts(const QListWidget *pList)
{
    QStringList texts;
    for (int i = 0; i < pList->count(); ++i)
        texts << pList->item(i)->text();
    texts.sort();
    return texts;
}

} // namespace

// Holds the tests as private slots, which Qt Test finds and calls by itself; a slot ending in
// _data supplies the rows for the slot it is named after. The temporary root is the one member
// they share, and it is replaced for each row, so movie folders never carry over from one test to
// the next.
class TestMainDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void formObjects_data();
    void formObjects();
    void formLayoutAndLook();
    void iconResourceLoads();
    void fieldsShowSettingsLocked();
    void stopEditStartMovesServer();
    void dlnaToggleRestartsOnlyTheMediaServer();
    void validators_data();
    void validators();
    void portInUseIsShownAndStartRetries();
    void startRefusesRelativeRoot_data();
    void startRefusesRelativeRoot();
    void statusFollowsController();
    void moviesListedByTimer();
    void listEmptyWhileStopped();
    void refreshButtonRescans();
    void statusShowsProgressAndFailure();
    void failedWebMovieRetriedFromItsMenu();
    void statusShowsPosters();
    void refreshOfManyMoviesIsQuick();
    void quitButtonEndsLoop();
    void webPlayerAddressAndCode();

private:
    void writeSettings(const QString &sHost, const QString &sPort, const QString &sRoot);
    void makeMovie(const QString &sName, bool bComplete);

    // Owned by the fixture, and valid from init() to cleanup(). Deleting it also removes the
    // folder with everything the test or the service wrote into it.
    QTemporaryDir *m_pRoot = nullptr;
};

// Stores the settings before any controller or dialog exists, since the test bodies expect both to
// pick them up. Port 0 lets the system choose a free port, so tests that need the real number ask
// the running server for it.
void TestMainDialog::init()
{
    m_pRoot = new QTemporaryDir();
    writeSettings(QStringLiteral("testhost"), QStringLiteral("0"), m_pRoot->path());
}

// Runs after each row, also when the row failed, so a failed check does not leave the folder
// behind for the next one.
void TestMainDialog::cleanup()
{
    delete m_pRoot;
    m_pRoot = nullptr;
}

// Replaces the three settings that the dialog lets the user edit. A test that needs other values
// than those of init() must call this before it builds the controller. The port is kept as text,
// as the tests also read it back.
void TestMainDialog::writeSettings(const QString &sHost, const QString &sPort, const QString &sRoot)
{
    QSettings settings;
    settings.setValue(SettingsKey::HostName, sHost);
    settings.setValue(SettingsKey::Port, sPort);
    settings.setValue(SettingsKey::Root, sRoot);
    // Writes the values out now instead of at some later point.
    settings.sync();
}

// Makes a movie folder under the root: an empty one for a movie not yet processed, or one with a
// marker and a finished playlist. A failed QVERIFY in here marks the test as failed but returns
// only from this helper, so the calling test still runs on.
void TestMainDialog::makeMovie(const QString &sName, bool bComplete)
{
    const QString sFolder = m_pRoot->path() + QLatin1Char('/') + sName;
    QVERIFY(QDir().mkpath(sFolder));
    if (bComplete) {
        // Opening the file for writing is enough to create it; the marker stays empty.
        QFile marker(sFolder + QStringLiteral("/complete.txt"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        QFile playlist(sFolder + QStringLiteral("/stream.m3u8"));
        QVERIFY(playlist.open(QIODevice::WriteOnly));
        // One ten-second segment and the end tag, which in HLS says that no more segments will
        // follow.
        playlist.write("#EXTM3U\n#EXTINF:10,\nstream-001.ts\n#EXT-X-ENDLIST\n");
    }
}

// Lists each expected form object with its exact class. An object added to the form is not checked
// until it gets a pair here.
void TestMainDialog::formObjects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");

    const QList<QPair<const char *, const char *>> objects = {
        {"verticalLayout_3", "QVBoxLayout"}, {"horizontalLayout", "QHBoxLayout"},
        {"tabWidget", "QTabWidget"}, {"tab", "QWidget"},
        {"verticalLayout", "QVBoxLayout"}, {"horizontalLayout_2", "QHBoxLayout"},
        {"m_pStopPushButton", "QPushButton"}, {"m_pStatusLabel", "QLabel"},
        {"m_pStartPushButton", "QPushButton"}, {"gridLayout", "QGridLayout"},
        {"label_2", "QLabel"}, {"label_3", "QLabel"},
        {"m_pPortLineEdit", "QLineEdit"}, {"m_pIPLabel", "QLabel"},
        {"m_pIPLineEdit", "QLineEdit"}, {"m_pHostLineEdit", "QLineEdit"},
        {"label_4", "QLabel"}, {"label_5", "QLabel"},
        {"m_pRootLineEdit", "QLineEdit"}, {"m_pHomeLineEdit", "QLineEdit"},
        {"m_pDrivesDir", "QLineEdit"}, {"label_6", "QLabel"},
        {"frame", "QFrame"}, {"tab_2", "QWidget"},
        {"verticalLayout_4", "QVBoxLayout"}, {"m_pMoviesList", "QListWidget"},
        {"horizontalLayout_3", "QHBoxLayout"}, {"m_pRefreshButton", "QPushButton"},
        {"verticalLayout_2", "QVBoxLayout"}, {"m_pIconLabel", "QLabel"},
        {"m_pQuitPushButton", "QPushButton"}, {"m_pVersionLabel", "QLabel"},
        {"m_pDlnaCheckBox", "QCheckBox"},
    };
    // The object name doubles as the row name, so a failing row says which object is wrong. It
    // goes through "%s" because addRow() takes a printf format.
    for (const auto &object : objects)
        QTest::addRow("%s", object.first) << QString::fromLatin1(object.first) << QString::fromLatin1(object.second);
}

void TestMainDialog::formObjects()
{
    // Guards against a renamed or retyped form object, which breaks the by-name slots and lookups.
    QFETCH(QString, name);
    QFETCH(QString, className);
    // Declared before the dialog, here and in the other tests, so that it is destroyed after the
    // dialog that was given its address.
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    QCOMPARE(dialog.objectName(), QStringLiteral("MainDialog"));
    // Searches by name alone, as plain QObject, so an object of the wrong type is still found and
    // then reported by its class. The count of one also catches two objects with the same name.
    const QList<QObject *> found = dialog.findChildren<QObject *>(name);
    QCOMPARE(found.size(), 1);
    // className() names the object's real class, so a subclass of the expected one fails as well.
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
}

// Checks a dialog that was neither shown nor given a running service, so the texts and sizes are
// those it has right after construction.
void TestMainDialog::formLayoutAndLook()
{
    // Guards against a form whose texts, cells, spacing, list settings or style sheet drift.
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    QCOMPARE(dialog.size(), QSize(586, 394));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Reelbeam Settings"));
    QCOMPARE(dialog.styleSheet(), kStyleSheet);
    // Pins the length as well, so an edit made to the form and to kStyleSheet alike is still
    // noticed when it changes the number of characters.
    QCOMPARE(dialog.styleSheet().size(), 613);
    QCOMPARE(dialog.isVisible(), false);

    auto *pTabs = named<QTabWidget>(&dialog, "tabWidget");
    QCOMPARE(pTabs->tabShape(), QTabWidget::Triangular);
    QCOMPARE(pTabs->currentIndex(), 0);
    QCOMPARE(pTabs->tabText(0), QStringLiteral("Server Settings"));
    QCOMPARE(pTabs->tabText(1), QStringLiteral("Status"));

    auto *pGrid = named<QGridLayout>(&dialog, "gridLayout");
    // Row, column and object name of each grid cell. The frame is listed only by its first cell;
    // its span is checked separately below.
    const QList<std::tuple<int, int, QString>> cells = {
        {0, 0, "label_2"}, {0, 1, "m_pHostLineEdit"}, {1, 0, "label_3"}, {1, 1, "m_pPortLineEdit"},
        {2, 0, "m_pIPLabel"}, {2, 1, "m_pIPLineEdit"}, {3, 0, "frame"}, {4, 0, "label_4"},
        {4, 1, "m_pRootLineEdit"}, {5, 0, "label_5"}, {5, 1, "m_pHomeLineEdit"}, {6, 0, "label_6"},
        {6, 1, "m_pDrivesDir"},
    };
    for (const auto &[iRow, iColumn, sName] : cells)
        QCOMPARE(pGrid->itemAtPosition(iRow, iColumn)->widget()->objectName(), sName);
    int iRow, iColumn, iRowSpan, iColumnSpan;
    // Reads the place back through the four out parameters. The frame starts at row 3, column 0
    // and covers one row and three columns, one column more than the fields use.
    pGrid->getItemPosition(pGrid->indexOf(named<QWidget>(&dialog, "frame")), &iRow, &iColumn, &iRowSpan, &iColumnSpan);
    QCOMPARE(QList<int>({iRow, iColumn, iRowSpan, iColumnSpan}), QList<int>({3, 0, 1, 3}));
    QCOMPARE(pGrid->spacing(), 6);
    auto *pFrame = named<QFrame>(&dialog, "frame");
    QCOMPARE(pFrame->frameShape(), QFrame::HLine);
    QCOMPARE(pFrame->frameShadow(), QFrame::Sunken);

    // Looked up as QLayout, the common base, which is enough to read spacing and margins.
    for (const char *pLayout : {"verticalLayout_3", "verticalLayout", "verticalLayout_4"}) {
        auto *pBox = named<QLayout>(&dialog, pLayout);
        QCOMPARE(pBox->spacing(), 6);
        QCOMPARE(pBox->contentsMargins(), QMargins(11, 11, 11, 11));
    }

    const QList<QPair<const char *, QString>> texts = {
        {"m_pStopPushButton", "Stop Service"}, {"m_pStartPushButton", "Start Service"},
        {"m_pRefreshButton", "Refresh"}, {"m_pQuitPushButton", "Quit"},
    };
    for (const auto &text : texts)
        QCOMPARE(named<QPushButton>(&dialog, text.first)->text(), text.second);
    const QList<QPair<const char *, QString>> labels = {
        {"m_pStatusLabel", "Status"}, {"label_2", "Host Name"}, {"label_3", "Port"}, {"m_pIPLabel", "Server IP"},
        {"label_4", "Root Dir"}, {"label_5", "Home Dir"}, {"label_6", "Drives Dir"},
        {"m_pVersionLabel", "Reelbeam Client Version 0.1.3_beta"},
    };
    for (const auto &label : labels)
        QCOMPARE(named<QLabel>(&dialog, label.first)->text(), label.second);
    QCOMPARE(named<QLabel>(&dialog, "m_pVersionLabel")->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);

    auto *pList = named<QListWidget>(&dialog, "m_pMoviesList");
    QCOMPARE(pList->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(pList->alternatingRowColors());
    QCOMPARE(pList->viewMode(), QListView::ListMode);
}

void TestMainDialog::iconResourceLoads()
{
    // Guards against a resource collection that is built but never registered in the static library.
    const QImage icon(QStringLiteral(":/icon/reelbeam_icon.png"));
    // A resource that is not registered gives a null image of size 0 by 0, so this comparison is
    // the one that fails first.
    QCOMPARE(icon.size(), QSize(85, 84));
    QVERIFY(icon.hasAlphaChannel());

    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    QVERIFY(!dialog.windowIcon().isNull());
    auto *pIconLabel = named<QLabel>(&dialog, "m_pIconLabel");
    // The label scales what it shows, but the pixmap it holds must keep the size of the resource.
    QCOMPARE(pIconLabel->pixmap().size(), QSize(85, 84));
    QVERIFY(pIconLabel->hasScaledContents());
    QCOMPARE(pIconLabel->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(pIconLabel->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

// Compares a dialog whose service was never started with the values that init() stored, and then
// checks the lock on each field.
void TestMainDialog::fieldsShowSettingsLocked()
{
    // Guards against fields that can be edited, or show something else than the store, before "Stop Service".
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    QCOMPARE(named<QLineEdit>(&dialog, "m_pHostLineEdit")->text(), QStringLiteral("testhost"));
    QCOMPARE(named<QLineEdit>(&dialog, "m_pPortLineEdit")->text(), QStringLiteral("0"));
    QCOMPARE(named<QLineEdit>(&dialog, "m_pRootLineEdit")->text(), m_pRoot->path());
    // init() stores nothing for the home and drives folders, so these two expect the system's
    // movies folder and a fixed path.
    QCOMPARE(named<QLineEdit>(&dialog, "m_pHomeLineEdit")->text(),
             QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    QCOMPARE(named<QLineEdit>(&dialog, "m_pDrivesDir")->text(), QStringLiteral("/media"));
    for (const char *pField : {"m_pHostLineEdit", "m_pPortLineEdit", "m_pIPLineEdit", "m_pRootLineEdit",
                               "m_pHomeLineEdit", "m_pDrivesDir"}) {
        auto *pEdit = named<QLineEdit>(&dialog, pField);
        // Both states are required: read-only and disabled. The field name is passed as the
        // message, because the loop would otherwise hide which field failed.
        QVERIFY2(pEdit->isReadOnly() && !pEdit->isEnabled(), pField);
    }
    // Asks isHidden() because the dialog is never shown: isVisible() would be false for every
    // child, while this is true only for one that was hidden explicitly.
    QVERIFY(named<QWidget>(&dialog, "m_pIPLabel")->isHidden());
    QVERIFY(named<QWidget>(&dialog, "m_pIPLineEdit")->isHidden());
}

// Clicks the box off and on while the service runs. After each click it compares the HTTP port
// with the one noted at the start.
void TestMainDialog::dlnaToggleRestartsOnlyTheMediaServer()
{
    // Guards against a toggle that is not stored, or that restarts the
    // whole service (phones and the web player would lose it).
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    reelbeam.slotStartService();
    // The setting is port 0, so a full restart would ask the system for a port again and would
    // normally get another number. An unchanged number shows that the listener was left alone.
    const quint16 iPort = reelbeam.m_pServer->serverPort();
    auto *pDlna = named<QCheckBox>(&dialog, "m_pDlnaCheckBox");
    QVERIFY(pDlna->isChecked());
    QVERIFY(reelbeam.m_pServer->dlna());

    pDlna->click();
    QVERIFY(!reelbeam.m_pServer->dlna());
    // Read through a new QSettings object, so the check covers the stored value and not just the
    // state of the box.
    QCOMPARE(QSettings().value(SettingsKey::Dlna).toBool(), false);
    QVERIFY(reelbeam.m_bIsRunning);
    QCOMPARE(reelbeam.m_pServer->serverPort(), iPort);
    QVERIFY(accepts(iPort));

    // init() does not write this key, so the second click is also what turns the setting on again
    // for the tests that follow.
    pDlna->click();
    QVERIFY(reelbeam.m_pServer->dlna());
    QCOMPARE(QSettings().value(SettingsKey::Dlna).toBool(), true);
    QCOMPARE(reelbeam.m_pServer->serverPort(), iPort);
}

// Walks through the whole edit cycle: stop, check which fields open up, type new values, start,
// then check the store, the lock, the folder and the new port.
void TestMainDialog::stopEditStartMovesServer()
{
    // Guards against edits that are not stored, or a restart that keeps the old port and root.
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    reelbeam.slotStartService();
    const quint16 iOldPort = reelbeam.m_pServer->serverPort();
    QVERIFY(accepts(iOldPort));

    QTest::mouseClick(named<QPushButton>(&dialog, "m_pStopPushButton"), Qt::LeftButton);
    QVERIFY(!reelbeam.m_bIsRunning);
    QCOMPARE(named<QLabel>(&dialog, "m_pStatusLabel")->text(), QStringLiteral("Service is stopped"));
    // Repeats the connection that succeeded before the click, so the stopped state is proved on
    // the network and not only by the flag and the label.
    QVERIFY(!accepts(iOldPort));
    for (const char *pField : {"m_pHostLineEdit", "m_pPortLineEdit", "m_pRootLineEdit"}) {
        auto *pEdit = named<QLineEdit>(&dialog, pField);
        QVERIFY2(!pEdit->isReadOnly() && pEdit->isEnabled(), pField);
    }
    // These three stay locked even while the service is stopped; only host, port and root may be
    // edited.
    for (const char *pField : {"m_pIPLineEdit", "m_pHomeLineEdit", "m_pDrivesDir"}) {
        auto *pEdit = named<QLineEdit>(&dialog, pField);
        QVERIFY2(pEdit->isReadOnly() && !pEdit->isEnabled(), pField);
    }

    // Uses a definite port instead of 0, so the same number can be expected in the store, in the
    // request and from the server.
    const QString sPort = QString::number(TestEnvironment::freePort());
    // The folder does not exist yet, so the isDir() check further down shows that starting the
    // service created it. The space in the name must survive the way through the settings.
    const QString sRoot = m_pRoot->path() + QStringLiteral("/new root");
    named<QLineEdit>(&dialog, "m_pHostLineEdit")->setText(QStringLiteral("Living Room"));
    named<QLineEdit>(&dialog, "m_pPortLineEdit")->setText(sPort);
    named<QLineEdit>(&dialog, "m_pRootLineEdit")->setText(sRoot);
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pStartPushButton"), Qt::LeftButton);

    const QSettings settings;
    QCOMPARE(settings.value(SettingsKey::HostName).toString(), QStringLiteral("Living Room"));
    QCOMPARE(settings.value(SettingsKey::Port).toString(), sPort);
    QCOMPARE(settings.value(SettingsKey::Root).toString(), sRoot);
    QVERIFY(reelbeam.m_bIsRunning);
    QCOMPARE(named<QLabel>(&dialog, "m_pStatusLabel")->text(), QStringLiteral("Service is running"));
    for (const char *pField : {"m_pHostLineEdit", "m_pPortLineEdit", "m_pRootLineEdit"})
        QVERIFY2(named<QLineEdit>(&dialog, pField)->isReadOnly(), pField);
    QVERIFY(QFileInfo(sRoot).isDir());
    // The exact status line is compared, including the spelling "Ok". An answer on the new port
    // proves that the server really moved.
    QVERIFY(RawClient::get(sPort.toUShort(), QStringLiteral("/")).startsWith("HTTP/1.1 200 Ok\r\n"));

    // "Start Service" while running stores again but restarts nothing.
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pStartPushButton"), Qt::LeftButton);
    // Still the port from the first start, not a new one.
    QCOMPARE(reelbeam.m_pServer->serverPort(), sPort.toUShort());
}

void TestMainDialog::portInUseIsShownAndStartRetries()
{
    // Guards that the dialog never claims "Service is running" while nothing listens, and that Start tries again.
    auto *pOther = new QTcpServer;
    // Port 0 lets the system pick, and the listener then holds that port. It lives on the heap so
    // that the test can close it halfway through.
    QVERIFY(pOther->listen(QHostAddress::AnyIPv4, 0));
    const quint16 iPort = pOther->serverPort();
    // Overwrites what init() stored, and has to come before the controller and dialog are built.
    writeSettings(QStringLiteral("testhost"), QString::number(iPort), m_pRoot->path());
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    LogCapture log;
    reelbeam.slotStartService();

    QVERIFY(!reelbeam.m_bIsRunning);
    auto *pStatus = named<QLabel>(&dialog, "m_pStatusLabel");
    // Only the beginning is compared. The reason after the last colon is left open, but the port
    // in question must be named.
    QVERIFY2(pStatus->text().startsWith(QStringLiteral("Service is stopped: port %1: ").arg(iPort)), qPrintable(pStatus->text()));
    // Exactly one such line: the failure must be logged, and not repeated.
    QVERIFY(log.lines().filter(QStringLiteral("ERROR: HTTP could not listen on port %1: ").arg(iPort)).size() == 1);
    // A service that does not listen must not be announced on the network either.
    QVERIFY(!log.text().contains(QLatin1String("ZEROCONF start broadcast")));

    // Once the port is free, Start Service starts it.
    delete pOther;
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pStartPushButton"), Qt::LeftButton);
    QVERIFY(reelbeam.m_bIsRunning);
    QCOMPARE(pStatus->text(), QStringLiteral("Service is running"));
    QVERIFY(accepts(iPort));
}

// Covers no text at all, two blanks, a bare folder name and a path that starts with a dot. None of
// them begins at the file system root.
void TestMainDialog::startRefusesRelativeRoot_data()
{
    QTest::addColumn<QString>("root");
    QTest::addRow("empty") << QString();
    QTest::addRow("blank") << QStringLiteral("  ");
    QTest::addRow("relative") << QStringLiteral("Movies");
    QTest::addRow("dot relative") << QStringLiteral("./Movies");
}

void TestMainDialog::startRefusesRelativeRoot()
{
    // Guards that the dialog never starts the service on a root that is not an absolute path, and says why.
    QFETCH(QString, root);
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    // Started and stopped again first, because the root field can be edited only after Stop
    // Service.
    reelbeam.slotStartService();
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pStopPushButton"), Qt::LeftButton);
    auto *pRoot = named<QLineEdit>(&dialog, "m_pRootLineEdit");
    pRoot->setText(root);
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pStartPushButton"), Qt::LeftButton);

    QVERIFY(!reelbeam.m_bIsRunning);
    // The store must still hold the root from init(), so a refused path may not be saved before it
    // is checked.
    QCOMPARE(QSettings().value(SettingsKey::Root).toString(), m_pRoot->path());
    // The field stays open so that the user can correct the path and press Start again.
    QVERIFY(!pRoot->isReadOnly());
    auto *pProblem = named<QLabel>(&dialog, "m_pRootProblemLabel");
    // The dialog itself is not shown, so this asks whether the label would be visible if the
    // dialog were.
    QVERIFY(pProblem && pProblem->isVisibleTo(&dialog));
    QCOMPARE(pProblem->text(), QStringLiteral("Needs an absolute path"));

    // An absolute path starts the service and clears the message.
    pRoot->setText(m_pRoot->path() + QStringLiteral("/films"));
    // The folder named here was not created beforehand; being absolute is what makes the path
    // acceptable.
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pStartPushButton"), Qt::LeftButton);
    QVERIFY(reelbeam.m_bIsRunning);
    QVERIFY(!pProblem->isVisibleTo(&dialog));
}

// Each row gives the keys typed, the text that must remain, and whether that text counts as
// acceptable input. The last two differ because a validator can let a text stand while it is being
// typed and still not accept it.
void TestMainDialog::validators_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::addColumn<bool>("acceptable");
    const auto row = [](const char *pName, const char *pField, const char *pTyped, const char *pShown,
                        bool bAcceptable = true) {
        QTest::addRow("%s", pName) << QString::fromLatin1(pField) << QString::fromLatin1(pTyped)
                                   << QString::fromLatin1(pShown) << bAcceptable;
    };
    // Only the "1" is dropped from the typed text; letters, blank, comma, underscore and dot stay.
    row("host letters, blank, comma, dot, underscore", "m_pHostLineEdit", "My pc,home_1.x", "My pc,home_.x");
    row("host digit and hyphen refused", "m_pHostLineEdit", "a-9b", "ab");
    row("port 65000 accepted", "m_pPortLineEdit", "65000", "65000");
    // Five digits can be typed, but the value lies one above the limit, so the text remains and is
    // reported as not acceptable.
    row("port 65001 not acceptable", "m_pPortLineEdit", "65001", "65001", false);
    // The first five digits form 65000; the sixth would make 650000 and is refused, so the shorter
    // number remains.
    row("port 650000 refused", "m_pPortLineEdit", "650000", "65000");
    row("port 0 accepted", "m_pPortLineEdit", "0", "0");
    // The letters are refused one at a time and the digits around them close up, so "8a0x8" ends
    // as "808".
    row("port letters refused", "m_pPortLineEdit", "8a0x8", "808");
    row("port minus refused", "m_pPortLineEdit", "-1", "1");
}

void TestMainDialog::validators()
{
    // Guards against validators that let a digit or "-" into the host name, or a port above 65000.
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, acceptable);
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    // The service was never started here; the click serves only to unlock the fields.
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pStopPushButton"), Qt::LeftButton);
    auto *pEdit = dialog.findChild<QLineEdit *>(field);
    pEdit->clear();
    // Sends the keys one by one, so each passes the validator alone and a refused key leaves the
    // text as it was. setText() would bypass the validator.
    QTest::keyClicks(pEdit, typed);
    QCOMPARE(pEdit->text(), shown);
    QCOMPARE(pEdit->hasAcceptableInput(), acceptable);
}

// Calls the controller's slots directly and never touches the buttons, so the label can only have
// changed through the controller. The comparisons do not wait, so the text must be updated before
// each slot returns.
void TestMainDialog::statusFollowsController()
{
    // Guards against a status text that does not follow the controller's signal.
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    auto *pStatus = named<QLabel>(&dialog, "m_pStatusLabel");
    QCOMPARE(pStatus->text(), QStringLiteral("Status"));
    reelbeam.slotStartService();
    QCOMPARE(pStatus->text(), QStringLiteral("Service is running"));
    reelbeam.slotStopService();
    QCOMPARE(pStatus->text(), QStringLiteral("Service is stopped"));
}

void TestMainDialog::moviesListedByTimer()
{
    // Guards against a list that only the button fills: the timer alone must bring new movies in.
    makeMovie(QStringLiteral("M1"), true);
    makeMovie(QStringLiteral("M2"), false);
    Reelbeam reelbeam;
    // The third argument is the refresh interval in milliseconds, shortened from the default of
    // ten seconds so that several ticks fit into the test.
    MainDialog dialog(&reelbeam, nullptr, 100);
    reelbeam.slotStartService();
    auto *pList = named<QListWidget>(&dialog, "m_pMoviesList");
    // The event loop has not run since the start, so no tick can have filled the list yet.
    QCOMPARE(pList->count(), 0);
    const QStringList expected = {QStringLiteral("Name: M1 Status: complete"),
                                  QStringLiteral("Name: M2 Status: not processed")};
    // Keeps the event loop running until the texts match or the time is up, which is what lets the
    // timer fire.
    QTRY_COMPARE(listTexts(pList), expected);

    // A folder added later appears at a later tick, without the button.
    makeMovie(QStringLiteral("M3"), false);
    QTRY_COMPARE(pList->count(), 3);
}

void TestMainDialog::listEmptyWhileStopped()
{
    // Guards against a stale movie list, or a rescan, while the service is stopped.
    makeMovie(QStringLiteral("M1"), false);
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam, nullptr, 100);
    reelbeam.slotStartService();
    auto *pList = named<QListWidget>(&dialog, "m_pMoviesList");
    QTRY_COMPARE(pList->count(), 1);

    QTest::mouseClick(named<QPushButton>(&dialog, "m_pStopPushButton"), Qt::LeftButton);
    // Created after the click on Stop, so the tick it waits for is one that came while the service
    // was stopped.
    QSignalSpy ticks(dialog.findChild<QTimer *>(), &QTimer::timeout);
    QVERIFY(ticks.wait());
    QCOMPARE(pList->count(), 0);
    // The button must respect the stopped state as well, though the movie folder still exists.
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pRefreshButton"), Qt::LeftButton);
    QCOMPARE(pList->count(), 0);
}

void TestMainDialog::refreshButtonRescans()
{
    // Guards against a Refresh button that is not connected by name, or shows an old scan.
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    // Checks the default interval. At ten seconds, the timer does not fire within the five seconds
    // that QTRY_COMPARE waits, so a list that fills below was filled by the button.
    QCOMPARE(dialog.findChild<QTimer *>()->interval(), 10000);
    reelbeam.slotStartService();
    auto *pList = named<QListWidget>(&dialog, "m_pMoviesList");
    QCOMPARE(pList->count(), 0);
    makeMovie(QStringLiteral("Film One"), false);
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pRefreshButton"), Qt::LeftButton);
    // The list follows once the catalogue's first scan has ended.
    QTRY_COMPARE(listTexts(pList), QStringList{QStringLiteral("Name: Film One Status: not processed")});
    // rmdir() removes only an empty folder, which works because the movie was made without files.
    QVERIFY(QDir(m_pRoot->path()).rmdir(QStringLiteral("Film One")));
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pRefreshButton"), Qt::LeftButton);
    // Compared at once, without waiting: after the first scan has ended, the click itself must
    // bring the list up to date.
    QCOMPARE(pList->count(), 0);
}

void TestMainDialog::statusShowsProgressAndFailure()
{
    // Guards the Status tab's bars and reasons: percent from the playlist over the duration, 100 when complete.
    makeMovie(QStringLiteral("Done"), true);
    makeMovie(QStringLiteral("Half"), false);
    makeMovie(QStringLiteral("Broken"), false);
    const QString sRoot = m_pRoot->path();
    // Two segments of ten seconds give 20 of the 40 seconds in duration.txt, hence the 50 percent
    // expected below. Without an end tag the playlist counts as still growing, and the status
    // names the two segments.
    QVERIFY(TestFiles::write(sRoot + "/Half/stream.m3u8", "#EXTM3U\n#EXTINF:10,\nstream-001.ts\n#EXTINF:10,\nstream-002.ts\n"));
    QVERIFY(TestFiles::write(sRoot + "/Half/duration.txt", "40\n"));
    // The text of this file is expected in the row as the reason, without its line break.
    QVERIFY(TestFiles::write(sRoot + "/Broken/failed.txt", "VLC was killed\n"));
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    reelbeam.slotStartService();
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pRefreshButton"), Qt::LeftButton);

    auto *pList = named<QListWidget>(&dialog, "m_pMoviesList");
    QTRY_COMPARE(listTexts(pList), (QStringList{QStringLiteral("Name: Broken Status: failed: VLC was killed"),
                                            QStringLiteral("Name: Done Status: complete"),
                                            QStringLiteral("Name: Half Status: segments-2")}));
    QHash<QString, int> percent;
    QHash<QString, bool> enabled;
    for (int i = 0; i < pList->count(); ++i) {
        const QListWidgetItem *pItem = pList->item(i);
        // Splits at blanks and takes the second part, so "Name: Half Status: segments-2" gives
        // "Half". This works only for movie names without a blank.
        const QString sName = pItem->text().section(' ', 1, 1);
        percent.insert(sName, pItem->data(MovieProgressDelegate::ProgressRole).toInt());
        enabled.insert(sName, pItem->data(MovieProgressDelegate::ProgressEnabledRole).toBool());
    }
    QCOMPARE(percent.value("Done"), 100);
    QCOMPARE(percent.value("Half"), 50);
    // A missing role would also read as 0, so the enabled flags are compared separately: the
    // failed movie has its bar switched off, the other two have it on.
    QCOMPARE(percent.value("Broken"), 0);
    QCOMPARE(enabled, (QHash<QString, bool>{{"Done", true}, {"Half", true}, {"Broken", false}}));
}

// Sets up two failed movies that differ in their files: "Web" also has stored parameters and a
// whole.m3u8 playlist, "Phone" has nothing but the failure.
void TestMainDialog::failedWebMovieRetriedFromItsMenu()
{
    // Guards the Status tab's Retry: a failed web movie's row offers it and it retries; a phone's has no menu.
    const QString sRoot = m_pRoot->path();
    makeMovie(QStringLiteral("Web"), false);
    makeMovie(QStringLiteral("Phone"), false);
    // Placed one level above the root, so the root itself holds just the two movie folders and the
    // list can be expected to reach exactly two rows.
    const QString sInput = m_pRoot->path() + "/../input.mp4";
    QVERIFY(TestFiles::write(sInput, "not a video"));
    QVERIFY(MovieFolder::writeParams(sRoot + "/Web", {{"file", QFileInfo(sInput).absoluteFilePath()}, {"preset", "phone"}}));
    QVERIFY(TestFiles::write(sRoot + "/Web/whole.m3u8", "#EXTM3U\n#EXTINF:2.000,\nstream-001.ts\n#EXT-X-ENDLIST\n"));
    QVERIFY(TranscodeState::writeFailure(sRoot + "/Web", "disk full"));
    QVERIFY(TranscodeState::writeFailure(sRoot + "/Phone", "VLC was killed"));
    LogCapture log;
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    reelbeam.slotStartService();
    auto *pList = named<QListWidget>(&dialog, "m_pMoviesList");
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pRefreshButton"), Qt::LeftButton);
    QTRY_COMPARE(pList->count(), 2);

    // Opens the row's menu as the right button does, and picks its first
    // entry; the entries' texts, none when no menu opened.
    const auto menuOf = [pList](const QString &sText) {
        QStringList texts;
        // Armed before the menu is requested, because an open menu may run its own event loop and
        // hold up the code below. The callback then runs inside that loop, reads the entries and
        // closes the menu with Return.
        QTimer::singleShot(100, pList, [&texts] {
            auto *pMenu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!pMenu)
                return;
            for (const QAction *pAction : pMenu->actions())
                texts << pAction->text();
            // value(0) gives null for a menu without entries, where first() would not be allowed.
            pMenu->setActiveAction(pMenu->actions().value(0));
            QTest::keyClick(pMenu, Qt::Key_Return);
        });
        const QList<QListWidgetItem *> rows = pList->findItems(sText, Qt::MatchExactly);
        if (rows.size() != 1)
            return QStringList{QStringLiteral("no row ") + sText};
        // Emits the signal that a right click would lead to, with the middle of the row as its
        // position.
        Q_EMIT pList->customContextMenuRequested(pList->visualItemRect(rows.first()).center());
        // Waits longer than the 100 ms timer, so the callback has had its turn before the texts
        // are returned, also when no menu opened.
        QTest::qWait(300);
        return texts;
    };
    QCOMPARE(menuOf("Name: Phone Status: failed: VLC was killed"), QStringList());
    QCOMPARE(menuOf("Name: Web Status: failed: disk full"), QStringList{QStringLiteral("Retry")});
    // Only the start of the retry is awaited. The input file is not a video, so the test expects
    // nothing about the result.
    QTRY_VERIFY(log.contains("INFO : ENCODER retrying " + sRoot + "/Web, which failed: disk full"));
}

void TestMainDialog::statusShowsPosters()
{
    // Guards the Status tab's posters: shown small beside their movie, a placeholder without one,
    // decoded once per file and again only when the file changes.
    makeMovie(QStringLiteral("Pictured"), true);
    makeMovie(QStringLiteral("Bare"), true);
    const QString sPoster = MovieFiles::path(m_pRoot->path() + "/Pictured", MovieFiles::Poster);
    // One flat colour, so it does not matter which pixel of the scaled poster is sampled later.
    QImage red(400, 225, QImage::Format_RGB888);
    red.fill(QColor(220, 0, 0));
    QVERIFY(red.save(sPoster, "JPEG"));
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    // Shown here, unlike in most tests, because this one looks at the rows as painted.
    dialog.show();
    reelbeam.slotStartService();
    auto *pList = named<QListWidget>(&dialog, "m_pMoviesList");
    auto *pDelegate = qobject_cast<MovieProgressDelegate *>(pList->itemDelegate());
    QVERIFY(pDelegate);
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pRefreshButton"), Qt::LeftButton);
    QTRY_COMPARE(pList->count(), 2);

    // The colour in the middle of the poster's place on a row, as painted.
    const auto posterColour = [pList](const QString &sName) {
        // The blank after the name ends the match, so a longer name with the same beginning is not
        // taken for this movie.
        const QList<QListWidgetItem *> items = pList->findItems("Name: " + sName + " ", Qt::MatchStartsWith);
        if (items.size() != 1)
            return QColor();
        const QRect row = pList->visualItemRect(items.first());
        const QImage shot = pList->viewport()->grab().toImage();
        // Samples four pixels in from the row's left edge plus half the poster width, at half the
        // row's height.
        return shot.pixelColor(row.left() + 4 + MovieProgressDelegate::PosterWidth / 2, row.center().y());
    };
    // Leaves room for the changes that JPEG and scaling make to the colour: the poster was filled
    // with red 220, and anything above 180 with little green and blue passes. isBlue works the
    // same way.
    const auto isRed = [](const QColor &colour) { return colour.red() > 180 && colour.green() < 60 && colour.blue() < 60; };
    const auto isBlue = [](const QColor &colour) { return colour.blue() > 180 && colour.red() < 60 && colour.green() < 60; };
    QTRY_VERIFY(isRed(posterColour("Pictured")));
    const QColor bare = posterColour("Bare");
    // The placeholder must be something visible: neither the other movie's red nor the empty
    // background of the list.
    QVERIFY2(!isRed(bare) && bare != pList->palette().base().color(), qPrintable(bare.name()));
    QVERIFY(pList->visualItemRect(pList->item(0)).height() >= MovieProgressDelegate::PosterHeight);

    // Painted again and refreshed: no second decode of the same file.
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pRefreshButton"), Qt::LeftButton);
    QTRY_COMPARE(pList->count(), 2);
    QVERIFY(isRed(posterColour("Pictured")));
    // The rows were painted several times by now, and still one decode is counted. The movie
    // without a poster adds none.
    QCOMPARE(pDelegate->decodedPosters(), 1);

    // A new poster file (a later time) is shown at the next refresh.
    QImage blue(red.size(), QImage::Format_RGB888);
    // Saved under the same path as the red poster, so only the file's contents and time tell them
    // apart.
    blue.fill(QColor(0, 0, 220));
    QVERIFY(blue.save(sPoster, "JPEG"));
    QFile file(sPoster);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Moves the time five seconds on, because both posters may be written so close together that
    // their times look equal. setFileTime() needs the file to be open, hence the open() above.
    QVERIFY(file.setFileTime(QFileInfo(sPoster).lastModified().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    QTest::mouseClick(named<QPushButton>(&dialog, "m_pRefreshButton"), Qt::LeftButton);
    QTRY_VERIFY(isBlue(posterColour("Pictured")));
    QCOMPARE(pDelegate->decodedPosters(), 2);
}

void TestMainDialog::refreshOfManyMoviesIsQuick()
{
    // Guards the event loop against a refresh that costs widgets per movie:
    // with a widget per row, a refresh of 5,000 movies blocked it for seconds.
    const int iMovies = 5000;
    // Numbers are padded to five digits, such as "Movie 00042". Every even one is complete, so
    // both kinds of row are part of the load.
    for (int i = 0; i < iMovies; ++i)
        makeMovie(QStringLiteral("Movie %1").arg(i, 5, 10, QLatin1Char('0')), i % 2 == 0);
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    dialog.show();
    reelbeam.slotStartService();
    auto *pList = named<QListWidget>(&dialog, "m_pMoviesList");
    auto *pRefresh = named<QPushButton>(&dialog, "m_pRefreshButton");
    QTest::mouseClick(pRefresh, Qt::LeftButton);
    // The first scan gets up to 30 seconds and is not measured; the timer below starts once all
    // rows are there.
    QTRY_COMPARE_WITH_TIMEOUT(pList->count(), iMovies, 30000);

    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(pRefresh, Qt::LeftButton);
    // Runs what the click has queued, and the repaint after it draws at once, so the measured time
    // covers the refresh, its follow-up events and the painting.
    QCoreApplication::processEvents();
    pList->viewport()->repaint();
    const qint64 iMs = timer.elapsed();
    qInfo("a refresh of %d movies took %lld ms", iMovies, iMs);
    QCOMPARE(pList->count(), iMovies);
    // The limit is kept wide so that a slow machine passes, while a refresh that blocks for
    // seconds does not.
    QVERIFY2(iMs < 2000, qPrintable(QStringLiteral("%1 ms").arg(iMs)));
}

void TestMainDialog::quitButtonEndsLoop()
{
    // Guards against a Quit button that is not connected by name to the application's quit.
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    // A timer of zero fires only once exec() is running. A click before that would ask a loop to
    // quit that has not started yet.
    QTimer::singleShot(0, &dialog, [&] {
        QTest::mouseClick(named<QPushButton>(&dialog, "m_pQuitPushButton"), Qt::LeftButton);
    });
    // Ends a loop that the button failed to end.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(7); });
    // quit() ends the loop with 0, while the fallback ends it with 7, so a dead button shows up as
    // a failed comparison after ten seconds instead of a test that hangs.
    QCOMPARE(QCoreApplication::exec(), 0);
}

void TestMainDialog::webPlayerAddressAndCode()
{
    // The Server Settings tab shows the way into the web player, as text and as a QR code.
    writeSettings("media-pc", "54399", m_pRoot->path());
    // The service is not started in this test; address and code must be there from the stored
    // settings alone.
    Reelbeam reelbeam;
    MainDialog dialog(&reelbeam);
    auto *pAddress = dialog.findChild<QLabel *>("m_pWebAddressLabel");
    auto *pCode = dialog.findChild<QLabel *>("m_pWebQrLabel");
    QVERIFY(pAddress && pCode);
    const QString sAddress = MainDialog::webPlayerAddress("54399");
    // The host depends on the machine, so any text without a slash or colon is accepted, while the
    // port and the path must match exactly to the end.
    QVERIFY2(QRegularExpression("\\Ahttp://[^/:]+:54399/web/\\z").match(sAddress).hasMatch(), qPrintable(sAddress));
    QVERIFY(pAddress->text().contains(sAddress));
    const QImage code = pCode->pixmap().toImage();
    QVERIFY(!code.isNull());
    QCOMPARE(code.width(), code.height());
    // Version 2 or more, with its quiet zone, two pixels a module.
    QVERIFY(code.width() >= (25 + 8) * 2);
    // The first pixel lies in the quiet zone, which must be white.
    QCOMPARE(code.pixelColor(0, 0), QColor(Qt::white));
    // Four quiet modules at two pixels each take up pixels 0 to 7, so (8, 8) is the first pixel of
    // the black corner pattern. Another scale or margin would move it.
    QCOMPARE(code.pixelColor(8, 8), QColor(Qt::black));
    // The same size that formLayoutAndLook() expects, so showing the code must not make the dialog
    // grow.
    QCOMPARE(dialog.size(), QSize(586, 394));
}

REELBEAM_TEST_MAIN(TestMainDialog)
#include "tst_maindialog.moc"
