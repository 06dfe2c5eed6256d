#include "core/logger.h"
#include "logcapture.h"
#include "testenvironment.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// What reaches the console, through Qt's message handler.
QStringList g_console;
void captureConsole(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_console << message;
}

QByteArray fileBytes(const QString &sFolder)
{
    QFile file(sFolder + "/Reelbeam.log");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    // Guards the line format, the quoted console form, UTF-8 in the file and literal placeholders.
    QTemporaryDir dir;
    Logger::setInstance(new Logger(1, dir.path()));
    const QString message = QString::fromUtf8("INFO : Caf\u00e9 \u4e2d %1 %2 %");
    Logger::log(1, message);

    const QByteArray bytes = fileBytes(dir.path());
    static const QRegularExpression line(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}:(.*)\n\\z"));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(bytes));
    QVERIFY2(match.hasMatch(), bytes.constData());
    QCOMPARE(match.captured(1), message);
    QVERIFY(bytes.contains("Caf\xc3\xa9 \xe4\xb8\xad %1 %2 %\n"));
    QCOMPARE(g_console.size(), 1);
    QCOMPARE(g_console.first(), '"' + QString::fromUtf8(bytes).chopped(1) + '"');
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

REELBEAM_TEST_MAIN(TestLogger)
#include "tst_logger.moc"
