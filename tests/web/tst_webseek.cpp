#include "browserrun.h"
#include "programundertest.h"
#include "rawclient.h"
#include "testenvironment.h"
#include "testuser.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Ten minutes, small in pixels, with sound: the phone preset makes it fast,
// and a seek to 80 % lands far ahead of the transcode.
constexpr double kClipSeconds = 600;

} // namespace

// The web player in Chromium against the program with the real ffmpeg: a
// movie made for the page is played at once, sought anywhere while it is
// being made, and resumed where the viewer left it.
class TestWebSeek : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void seeksAheadOfTheTranscode();
    void resumesWhereLeft();
    void cleanupTestCase();

private:
    QTemporaryDir m_clipDir;
    std::unique_ptr<ProgramUnderTest> m_pProgram;
};

void TestWebSeek::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    const QString sMissing = BrowserRun::missingParts();
    REQUIRE_COMPONENT(sMissing.isEmpty(), sMissing);

    QVERIFY(m_clipDir.isValid());
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            QStringLiteral("testsrc2=size=320x180:rate=25:duration=%1").arg(kClipSeconds), "-f", "lavfi",
                            "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(kClipSeconds), "-map", "0:v",
                            "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                            "aac", m_clipDir.filePath("long.mp4")});
    QVERIFY(ffmpeg.waitForFinished(180000));
    QCOMPARE(ffmpeg.exitCode(), 0);

    m_pProgram = std::make_unique<ProgramUnderTest>();
    // The home start folder (the user's videos folder) holds the clip.
    const QString sVideos = m_pProgram->home() + "/Videos";
    QVERIFY(QDir().mkpath(sVideos));
    QVERIFY(QFile::copy(m_clipDir.filePath("long.mp4"), sVideos + "/long.mp4"));
    QVERIFY(m_pProgram->start({"--headless"}));
    QVERIFY(m_pProgram->waitUntilAnswering());
}

// A seek far ahead of the transcode used to wait for the transcode to get
// there; the segment is now made when it is asked for.
void TestWebSeek::seeksAheadOfTheTranscode()
{
    const BrowserRun::Result run = BrowserRun::run(
        "tests/web/seek.mjs", {QStringLiteral("http://127.0.0.1:%1").arg(m_pProgram->port()), "long.mp4", "phone"},
        300000);
    qInfo().noquote() << run.output.trimmed();
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    const QJsonObject &result = run.json;

    // The presets as the page offers them for this file (H.264 + AAC).
    const QStringList labels = result.value("presetLabels").toVariant().toStringList();
    QVERIFY2(labels.contains("Original (no re-encode)"), qPrintable(labels.join(", ")));
    // The whole movie from the first second: its playlist spans the clip.
    QVERIFY2(qAbs(result.value("duration").toDouble() - kClipSeconds) < 1.0,
             qPrintable(QString::number(result.value("duration").toDouble())));
    QCOMPARE(result.value("barMax").toInt(), int(kClipSeconds));

    const QJsonObject ahead = result.value("seekAhead").toObject();
    const QJsonObject back = result.value("seekBack").toObject();
    QVERIFY(qAbs(ahead.value("target").toDouble() - 0.8 * kClipSeconds) < 5);
    QVERIFY(qAbs(back.value("target").toDouble() - 0.1 * kClipSeconds) < 5);
    qInfo("seek to 80 %% (not made): first frame after %.0f ms, playing after %.0f ms",
          ahead.value("frameMs").toDouble(), ahead.value("playMs").toDouble());
    qInfo("seek back to 10 %% (made): first frame after %.0f ms, playing after %.0f ms",
          back.value("frameMs").toDouble(), back.value("playMs").toDouble());
    QVERIFY2(ahead.value("frameMs").toDouble() <= 3000, "the first frame after the seek ahead came late");
    QVERIFY2(back.value("frameMs").toDouble() <= 1000, "the first frame after the seek back came late");
    // The right arrow on the bar seeks 10 s on, and the slider says where.
    QVERIFY2(qAbs(result.value("arrowStep").toDouble() - 10) < 1, qPrintable(QString::number(result.value("arrowStep").toDouble())));
    QVERIFY2(result.value("arrowValueText").toString().startsWith("01:1"), qPrintable(result.value("arrowValueText").toString()));
    QVERIFY(result.value("arrowValueText").toString().endsWith(" of 10:00"));
    // The made parts are drawn with the gap between them.
    QVERIFY(result.value("madeRangesDrawn").toInt() >= 2);

    // The transcode still fills every gap and ends.
    QCOMPARE(result.value("finalState").toString(), QStringLiteral("complete"));
    const QJsonArray made = result.value("finalMade").toArray();
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.at(0).toArray().at(0).toDouble(), 0.0);
    QVERIFY(qAbs(made.at(0).toArray().at(1).toDouble() - kClipSeconds) < 1.0);
    QCOMPARE(result.value("finalSegments").toInt(), int(kClipSeconds / 2));
    QVERIFY2(result.value("fatal").isNull(), qPrintable(result.value("fatal").toString()));
}

// Leaving a movie and coming back used to start it from its beginning.
void TestWebSeek::resumesWhereLeft()
{
    const QJsonObject before = m_pProgram->apiMovie("long");
    QVERIFY2(!before.isEmpty(), "the movie of the seek test is not listed");
    const BrowserRun::Result run = BrowserRun::run(
        "tests/web/resume.mjs", {QStringLiteral("http://127.0.0.1:%1").arg(m_pProgram->port()), "long"}, 120000);
    qInfo().noquote() << run.output.trimmed();
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    const QJsonObject &result = run.json;

    const double dSaved = result.value("saved").toDouble();
    QVERIFY(dSaved > 0.25 * kClipSeconds);
    const int iSaved = int(dSaved);
    QCOMPARE(result.value("resumeText").toString(),
             QStringLiteral("Resume at %1:%2").arg(iSaved / 60, 2, 10, QLatin1Char('0')).arg(iSaved % 60, 2, 10, QLatin1Char('0')));
    QCOMPARE(result.value("startOverText").toString(), QStringLiteral("Start over"));
    const QJsonObject resumed = result.value("resumed").toObject();
    qInfo("resumed %.2f s from the saved %.2f s, playing after %.0f ms", resumed.value("at").toDouble() - dSaved, dSaved,
          resumed.value("ms").toDouble());
    QVERIFY2(qAbs(resumed.value("at").toDouble() - dSaved) <= 2.0, qPrintable(QString::number(resumed.value("at").toDouble())));

    QVERIFY(result.value("watched").toBool());
    QCOMPARE(result.value("watchedMark").toString(), QStringLiteral("✓ Watched"));
    QVERIFY(result.value("resumeBar").toString().startsWith("Watched "));
    const QJsonObject after = m_pProgram->apiMovie("long");
    QCOMPARE(after.value("watched").toBool(), true);
    QVERIFY(after.value("position").toDouble() >= 0.9 * kClipSeconds);
}

void TestWebSeek::cleanupTestCase()
{
    if (m_pProgram)
        QVERIFY(m_pProgram->quit());
}

REELBEAM_TEST_MAIN(TestWebSeek)
#include "tst_webseek.moc"
