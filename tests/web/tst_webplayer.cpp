#include "browserrun.h"
#include "programundertest.h"
#include "rawclient.h"
#include "testenvironment.h"
#include "testuser.h"
#include "toolrun.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The clip: 12 s at 25 frames a second, with sound, so that the transcode
// of the 720p preset still runs when its first segment can be played.
constexpr int kClipFrames = 300;

} // namespace

// The web player in Chromium against the program with the real VLC: browse,
// transcode with a preset, play while the transcode runs, to the end, every
// frame, through hls.js and through the browser's own HLS player; delete.
class TestWebPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void playsEveryFrame_data();
    void playsEveryFrame();

private:
    QTemporaryDir m_clipDir;
};

void TestWebPlayer::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("cvlc"), "VLC (cvlc)");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg") && TestEnvironment::hasProgram("ffprobe"), "ffmpeg");
    const QString sMissing = BrowserRun::missingParts();
    REQUIRE_COMPONENT(sMissing.isEmpty(), sMissing);
    REQUIRE_COMPONENT(!TestUser::isRoot() || !TestUser::name().isEmpty(), "the test account (REELBEAM_TEST_USER)");

    QVERIFY(m_clipDir.isValid());
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=12",
                            "-f", "lavfi", "-i", "sine=frequency=440:duration=13", "-map", "0:v", "-map", "1:a",
                            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                            m_clipDir.filePath("clip.mp4")});
    QVERIFY(ffmpeg.waitForFinished(120000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    QCOMPARE(ToolRun::videoFrames(m_clipDir.filePath("clip.mp4")), kClipFrames);
}

void TestWebPlayer::playsEveryFrame_data()
{
    QTest::addColumn<QString>("player");
    QTest::addColumn<QString>("preset");
    QTest::addRow("hls.js") << "hlsjs" << "720p";
    QTest::addRow("native") << "native" << "720p";
}

void TestWebPlayer::playsEveryFrame()
{
    QFETCH(QString, player);
    QFETCH(QString, preset);
    ProgramUnderTest program;
    // The home start folder (the user's videos folder) holds the clip.
    const QString sVideos = program.home() + "/Videos";
    QVERIFY(QDir().mkpath(sVideos));
    QVERIFY(QFile::copy(m_clipDir.filePath("clip.mp4"), sVideos + "/clip.mp4"));
    QVERIFY(program.start({"--headless"}));
    QVERIFY(program.waitUntilAnswering());
    const QByteArray starts = RawClient::body(RawClient::get(program.port(), "/api/browse"));
    QVERIFY2(starts.contains(sVideos.toUtf8()), starts.constData());

    const BrowserRun::Result run = BrowserRun::run(
        "tests/web/player.mjs", {QStringLiteral("http://127.0.0.1:%1").arg(program.port()), "clip.mp4", preset, player},
        400000);
    qInfo().noquote() << run.output.trimmed();
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    const QJsonObject &result = run.json;

    // The chosen player really played it.
    QCOMPARE(result.value("kind").toString(), player);
    QCOMPARE(result.value("usedHlsJs").toBool(), player == "hlsjs");
    QVERIFY2(result.value("fatal").isNull(), qPrintable(result.value("fatal").toString()));
    QVERIFY(result.value("ended").toBool());
    // Every frame of the clip is in the movie, and the browser decoded each
    // of them exactly once (hls.js's fragment log in the output says which
    // fragment brought a frame too many or too few). Frames that it drops
    // because the machine is busy (the transcode runs beside it) are
    // counted as decoded, and reported.
    const int iFrames = result.value("totalVideoFrames").toInt();
    const int iDropped = result.value("droppedVideoFrames").toInt();
    const int iMovieFrames = result.value("movieFrames").toInt();
    qInfo("%d frames decoded, %d of them dropped, of %d in the movie and %d in the clip", iFrames, iDropped,
          iMovieFrames, kClipFrames);
    QCOMPARE(iMovieFrames, kClipFrames);
    QCOMPARE(iFrames, kClipFrames);
    QVERIFY(result.value("deleted").toBool());
    QVERIFY(!QFileInfo::exists(program.root() + "/clip"));
}

REELBEAM_TEST_MAIN(TestWebPlayer)
#include "tst_webplayer.moc"
