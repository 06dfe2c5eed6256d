#include "browserrun.h"
#include "programundertest.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// A clip small in pixels, with sound.
bool makeClip(const QString &sPath, int iSeconds)
{
    QProcess ffmpeg;
    const QString sSeconds = QString::number(iSeconds);
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y",
                            "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=" + sSeconds,
                            "-f", "lavfi", "-i", "sine=frequency=440:duration=" + sSeconds,
                            "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                            "-c:a", "aac", sPath});
    return ffmpeg.waitForFinished(180000) && ffmpeg.exitCode() == 0;
}

} // namespace

// What the player says when a movie cannot play now, and how it goes on by
// itself, in Chromium against the program with the real ffmpeg: a movie
// waiting for its turn, the program stopped and started again during play,
// and a seek past what a failed movie made.
class TestWebPlayerStates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void saysWhyAndGoesOn();
    void cleanupTestCase();

private:
    QTemporaryDir m_clipDir;
    std::unique_ptr<ProgramUnderTest> m_pProgram;
};

void TestWebPlayerStates::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    const QString sMissing = BrowserRun::missingParts();
    REQUIRE_COMPONENT(sMissing.isEmpty(), sMissing);

    QVERIFY(m_clipDir.isValid());
    QVERIFY(makeClip(m_clipDir.filePath("long.mp4"), 600));
    QVERIFY(makeClip(m_clipDir.filePath("short.mp4"), 90));

    m_pProgram = std::make_unique<ProgramUnderTest>();
    // One transcode at a time: a second create waits for its turn.
    m_pProgram->setSetting("maxTranscodes", "1");
    const QString sVideos = m_pProgram->home() + "/Videos";
    QVERIFY(QDir().mkpath(sVideos));
    QVERIFY(QFile::copy(m_clipDir.filePath("long.mp4"), sVideos + "/block.mp4"));
    QVERIFY(QFile::copy(m_clipDir.filePath("long.mp4"), sVideos + "/fail.mp4"));
    QVERIFY(QFile::copy(m_clipDir.filePath("short.mp4"), sVideos + "/short.mp4"));
    QVERIFY(m_pProgram->start({"--headless"}));
    QVERIFY(m_pProgram->waitUntilAnswering());
}

// The player used to play black while its movie waited, stayed black at
// 00:00 for good once the server had been away, and asked for a segment a
// failed movie never made again and again under a frozen frame.
void TestWebPlayerStates::saysWhyAndGoesOn()
{
    // The script asks for the stop by a file; the program is stopped for
    // real and started again on the same port and home.
    QTemporaryDir signalDir;
    QVERIFY(signalDir.isValid());
    bool bStopped = false;
    bool bStartedAgain = false;
    QTimer watch;
    watch.setInterval(100);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!QFile::remove(signalDir.filePath("stop")))
            return;
        bStopped = m_pProgram->quit();
        QTest::qWait(1000);
        bStartedAgain = m_pProgram->start({"--headless"}) && m_pProgram->waitUntilAnswering();
    });
    watch.start();
    const BrowserRun::Result run = BrowserRun::run(
        "tests/web/playerstates.mjs",
        {QStringLiteral("http://127.0.0.1:%1").arg(m_pProgram->port()), m_pProgram->home() + "/Videos", signalDir.path()},
        400000);
    watch.stop();
    qInfo().noquote() << run.output.trimmed();
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    const QJsonObject &result = run.json;

    // Waiting: said with its place, nothing played meanwhile, and started
    // by itself when its turn came.
    const QJsonObject waiting = result.value("waiting").toObject();
    const QString sWaiting = waiting.value("text").toString();
    QVERIFY2(sWaiting.startsWith("Waiting for its turn"), qPrintable(sWaiting));
    if (!waiting.value("queuePlace").isNull())
        QVERIFY2(sWaiting.contains("1st in the queue"), qPrintable(sWaiting));
    QCOMPARE(waiting.value("role").toString(), QStringLiteral("status"));
    QVERIFY(!waiting.value("attached").toBool());
    QCOMPARE(waiting.value("source").toString(), QString());
    QVERIFY(result.value("startedAt").toDouble() > 0.5);
    QCOMPARE(result.value("afterTurn"), QJsonValue(false));

    // The server gone and back: "Reconnecting…" meanwhile, then on from
    // a place past what the player held when it went.
    QVERIFY(bStopped);
    QVERIFY(bStartedAgain);
    const QJsonObject reconnecting = result.value("reconnecting").toObject();
    QCOMPARE(reconnecting.value("text").toString(), QStringLiteral("Reconnecting…"));
    QCOMPARE(reconnecting.value("role").toString(), QStringLiteral("alert"));
    QVERIFY(result.value("soughtTo").toDouble() > reconnecting.value("held").toDouble());
    QVERIFY(result.value("playedOnTo").toDouble() > result.value("soughtTo").toDouble());
    QVERIFY(result.value("reconnectGone").toBool());
    QVERIFY(result.value("fatalAfterRestart").isNull());

    // The failed movie: its reason, Retry, and the missing segment asked
    // for a bounded number of times.
    QCOMPARE(result.value("reason").toString(), QStringLiteral("The input file was removed"));
    const QJsonObject part = result.value("partMessage").toObject();
    QCOMPARE(part.value("text").toString(), QStringLiteral("This part was not made: The input file was removed"));
    QCOMPARE(part.value("role").toString(), QStringLiteral("alert"));
    QVERIFY(part.value("buttons").toArray().contains(QStringLiteral("Retry")));
    QVERIFY2(result.value("missingRequests").toInt() <= 1, qPrintable(QString::number(result.value("missingRequests").toInt())));
    QVERIFY2(result.value("missingRequestsInAll").toInt() <= 3,
             qPrintable(QString::number(result.value("missingRequestsInAll").toInt())));
    QVERIFY(!result.value("partMessageStill").toObject().isEmpty());
}

void TestWebPlayerStates::cleanupTestCase()
{
    if (m_pProgram)
        QVERIFY(m_pProgram->quit());
}

REELBEAM_TEST_MAIN(TestWebPlayerStates)
#include "tst_webplayerstates.moc"
