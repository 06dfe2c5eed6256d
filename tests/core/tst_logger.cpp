#include "core/logger.h"
#include "logcapture.h"
#include "mockclock.h"
#include "testenvironment.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// What reaches the console, through Qt's message handler.
QStringList g_console;
void captureConsole(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_console << message;
}

QByteArray fileBytes(const QString &sFolder, const QString &sSuffix = QString())
{
    QFile file(sFolder + "/Reelbeam.log" + sSuffix);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The messages of the lines in a log file, without their time stamps.
QStringList messages(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.mid(24);
    return lines;
}

// "yyyy-MM-dd hh:mm:ss:zzz:" and the line end around "INFO : x".
constexpr qint64 kLineBytes = 24 + 8 + 1;

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void threshold_data();
    void threshold();
    void lineFormat();
    void appendsAcrossInstances();
    void missingFolderThenCreated();
    void noInstanceIsHarmless();
    void sizeLimit_data();
    void sizeLimit();
    void copiesShiftUp();
    void removedFileIsReplaced();
    void renamedFileIsFollowed();
    void childProcessesDoNotInherit();
    void unpairedSurrogate();
    void clientText_data();
    void clientText();
};

void TestLogger::init()
{
    g_console.clear();
    qInstallMessageHandler(captureConsole);
}

void TestLogger::cleanup()
{
    qInstallMessageHandler(nullptr);
    Logger::setInstance(nullptr);
}

void TestLogger::threshold_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("written");
    QTest::addRow("debug, normal") << 1 << 0 << false;
    QTest::addRow("debug, verbose") << 0 << 0 << true;
    QTest::addRow("info, normal") << 1 << 1 << true;
    QTest::addRow("error, normal") << 1 << 2 << true;
    QTest::addRow("error, verbose") << 0 << 2 << true;
}

void TestLogger::threshold()
{
    // Guards which levels pass in normal and verbose mode, on the console and in the file alike.
    QFETCH(int, threshold);
    QFETCH(int, level);
    QFETCH(bool, written);
    QTemporaryDir dir;
    Logger::setInstance(new Logger(threshold, dir.path()));
    Logger::log(level, QStringLiteral("X: message"));
    QCOMPARE(fileBytes(dir.path()).contains("X: message\n"), written);
    QCOMPARE(g_console.size(), written ? 1 : 0);
}

void TestLogger::lineFormat()
{
    // Guards the line format, the local time to the millisecond (the second
    // formatted once is not reused for the next one, nor when the clock is
    // set back), the quoted console form, UTF-8 in the file and literal
    // placeholders.
    QTemporaryDir dir;
    MockClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890)));
    Logger::setInstance(new Logger(1, dir.path(), &clock));
    const QString message = QString::fromUtf8("INFO : Caf\u00e9 \u4e2d %1 %2 %");
    Logger::log(1, message);
    clock.advanceMSecs(109);
    Logger::log(1, QStringLiteral("INFO : same second"));
    clock.advanceMSecs(1);
    Logger::log(1, QStringLiteral("INFO : next second"));
    clock.setDateTime(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 5)));
    Logger::log(1, QStringLiteral("INFO : set back"));

    const QByteArray bytes = fileBytes(dir.path());
    QCOMPARE(bytes, QByteArray("2026-03-04 05:06:07:890:INFO : Caf\xc3\xa9 \xe4\xb8\xad %1 %2 %\n"
                               "2026-03-04 05:06:07:999:INFO : same second\n"
                               "2026-03-04 05:06:08:000:INFO : next second\n"
                               "2025-12-31 23:59:59:005:INFO : set back\n"));
    QCOMPARE(g_console.size(), 4);
    QCOMPARE(g_console.first(), '"' + QString::fromUtf8(bytes.left(bytes.indexOf('\n'))) + '"');
}

void TestLogger::clientText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::addRow("plain, non-ASCII kept") << QString::fromUtf8("/Caf\u00e9 %41") << QString::fromUtf8("/Caf\u00e9 %41");
    QTest::addRow("line ends") << "/a\r\nb" << "/a%0D%0Ab";
    QTest::addRow("NUL and escape") << QString("/a") + QChar(0) + "\x1b[2J" << "/a%00%1B[2J";
    QTest::addRow("DEL") << "/a\x7f" << "/a%7F";
    QTest::addRow("C1 next line") << QString("/a") + QChar(0x85) << "/a%C2%85";
    QTest::addRow("line and paragraph separators") << QString("/a") + QChar(0x2028) + QChar(0x2029) << "/a%E2%80%A8%E2%80%A9";
    QTest::addRow("no-break space kept") << QString("/a") + QChar(0xa0) << QString("/a") + QChar(0xa0);
}

void TestLogger::clientText()
{
    // Guards that a client's text can never start a log line of its own or
    // hide one: the control-character rule plus the Unicode line breaks.
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QCOMPARE(Logger::clientText(text), logged);
}

void TestLogger::appendsAcrossInstances()
{
    // Guards that a second run appends to the log instead of truncating it.
    QTemporaryDir dir;
    Logger::setInstance(new Logger(1, dir.path()));
    Logger::log(1, QStringLiteral("INFO : first run"));
    Logger::setInstance(new Logger(1, dir.path()));
    Logger::log(1, QStringLiteral("INFO : second run"));
    const QList<QByteArray> lines = fileBytes(dir.path()).split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).endsWith(":INFO : first run"));
    QVERIFY(lines.at(1).endsWith(":INFO : second run"));
    QCOMPARE(lines.at(2), QByteArray());
}

void TestLogger::missingFolderThenCreated()
{
    // Guards that a missing log folder costs only the file lines, and that the file is tried again.
    QTemporaryDir parent;
    const QString folder = parent.filePath("not-yet");
    Logger::setInstance(new Logger(1, folder));
    Logger::log(1, QStringLiteral("INFO : console only"));
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(g_console.size(), 1);
    QVERIFY(QDir().mkpath(folder));
    Logger::log(1, QStringLiteral("INFO : into the file"));
    const QByteArray bytes = fileBytes(folder);
    QVERIFY(bytes.contains("INFO : into the file\n"));
    QVERIFY(!bytes.contains("console only"));
}

void TestLogger::noInstanceIsHarmless()
{
    // Guards that logging before installation and after removal is dropped without a trace.
    Logger::setInstance(nullptr);
    Logger::log(2, QStringLiteral("ERROR: dropped"));
    Logger::info(QStringLiteral("dropped too"));
    QTemporaryDir dir;
    Logger::setInstance(new Logger(0, dir.path()));
    Logger::setInstance(nullptr);
    Logger::log(2, QStringLiteral("ERROR: dropped after removal"));
    QCOMPARE(g_console, QStringList());
    QVERIFY(!QFileInfo::exists(dir.filePath("Reelbeam.log")));
}

void TestLogger::sizeLimit_data()
{
    QTest::addColumn<qint64>("limit"); // -1: the default
    QTest::addColumn<qint64>("existing");
    QTest::addColumn<bool>("moved");
    QTest::addRow("fits exactly") << qint64(1000) << 1000 - kLineBytes << false;
    QTest::addRow("one byte over") << qint64(1000) << 1001 - kLineBytes << true;
    QTest::addRow("10 MB, fits exactly") << qint64(-1) << 10000000 - kLineBytes << false;
    QTest::addRow("10 MB, one byte over") << qint64(-1) << 10000001 - kLineBytes << true;
    QTest::addRow("line larger than the limit, empty file") << qint64(10) << qint64(0) << false;
}

void TestLogger::sizeLimit()
{
    // Guards the size at which the log (from an earlier run or this one) is
    // moved to Reelbeam.log.1 before a line is written, and that a line
    // larger than the limit is still written.
    QFETCH(qint64, limit);
    QFETCH(qint64, existing);
    QFETCH(bool, moved);
    QTemporaryDir dir;
    QFile file(dir.filePath("Reelbeam.log"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(existing));
    file.close();
    auto *pLogger = new Logger(1, dir.path());
    if (limit >= 0)
        pLogger->setSizeLimit(limit);
    Logger::setInstance(pLogger);
    Logger::log(1, QStringLiteral("INFO : x"));
    QCOMPARE(QFileInfo(dir.filePath("Reelbeam.log")).size(), moved ? kLineBytes : existing + kLineBytes);
    QCOMPARE(QFileInfo(dir.filePath("Reelbeam.log.1")).exists() ? QFileInfo(dir.filePath("Reelbeam.log.1")).size() : -1,
             moved ? existing : -1);
}

void TestLogger::copiesShiftUp()
{
    // Guards the shift .2 to .3 and .1 to .2, that the oldest copy is dropped
    // and that no line is lost or reordered across the files kept.
    QTemporaryDir dir;
    auto *pLogger = new Logger(1, dir.path());
    pLogger->setSizeLimit(3 * (kLineBytes + 1) - 1); // two lines of "INFO : NN" fit, three do not
    Logger::setInstance(pLogger);
    for (int i = 0; i < 20; ++i)
        Logger::log(1, QStringLiteral("INFO : %1").arg(i, 2, 10, QLatin1Char('0')));
    QStringList kept;
    for (const char *suffix : { ".3", ".2", ".1", "" })
        kept << messages(fileBytes(dir.path(), suffix));
    QStringList expected;
    for (int i = 12; i < 20; ++i)
        expected << QStringLiteral("INFO : %1").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(kept, expected);
    QVERIFY(!QFileInfo::exists(dir.filePath("Reelbeam.log.4")));
}

void TestLogger::removedFileIsReplaced()
{
    // Guards that a line written after the file was removed goes into a new
    // file at once, not into the removed one that nobody can read.
    QTemporaryDir dir;
    Logger::setInstance(new Logger(1, dir.path()));
    Logger::log(1, QStringLiteral("INFO : before"));
    QVERIFY(QFile::remove(dir.filePath("Reelbeam.log")));
    Logger::log(1, QStringLiteral("INFO : after"));
    QCOMPARE(messages(fileBytes(dir.path())), QStringList { "INFO : after" });
}

void TestLogger::renamedFileIsFollowed()
{
    // Guards that after someone else rotates the file by renaming it, lines
    // go to a new file under the name after a second, and none is lost;
    // setting the system's time forward does not cut the second short.
    QTemporaryDir dir;
    MockClock clock;
    Logger::setInstance(new Logger(1, dir.path(), &clock));
    Logger::log(1, QStringLiteral("INFO : before"));
    QVERIFY(QFile::rename(dir.filePath("Reelbeam.log"), dir.filePath("Reelbeam.log.old")));
    Logger::log(1, QStringLiteral("INFO : soon after"));
    clock.setDateTime(clock.currentDateTime().addSecs(3600));
    clock.advanceMSecs(1000);
    Logger::log(1, QStringLiteral("INFO : a second later"));
    QVERIFY(!QFileInfo::exists(dir.filePath("Reelbeam.log")));
    clock.advanceMSecs(1);
    Logger::log(1, QStringLiteral("INFO : just over a second later"));
    QCOMPARE(messages(fileBytes(dir.path(), ".old")),
             QStringList({ "INFO : before", "INFO : soon after", "INFO : a second later" }));
    QCOMPARE(messages(fileBytes(dir.path())), QStringList { "INFO : just over a second later" });
}

void TestLogger::childProcessesDoNotInherit()
{
    // Guards that the log file kept open does not leak into child processes
    // (the encoder's shell and VLC).
    QTemporaryDir dir;
    Logger::setInstance(new Logger(1, dir.path()));
    Logger::log(1, QStringLiteral("INFO : open"));
    QProcess child;
    child.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("ls -l /proc/$$/fd") });
    QVERIFY(child.waitForFinished());
    const QByteArray fds = child.readAllStandardOutput();
    QVERIFY(fds.contains("/proc/") || fds.contains("->"));
    QVERIFY2(!fds.contains("Reelbeam.log"), fds.constData());
}

void TestLogger::unpairedSurrogate()
{
    // Guards the UTF-8 of the file as a text stream wrote it: an unpaired
    // surrogate becomes U+FFFD (toUtf8() would write "?").
    QTemporaryDir dir;
    Logger::setInstance(new Logger(1, dir.path()));
    Logger::log(1, QStringLiteral("INFO : ") + QChar(0xd800) + QLatin1Char('x'));
    QVERIFY(fileBytes(dir.path()).endsWith("INFO : \xef\xbf\xbdx\n"));
}

REELBEAM_TEST_MAIN(TestLogger)
#include "tst_logger.moc"
