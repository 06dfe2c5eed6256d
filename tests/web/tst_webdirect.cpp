#include "browserrun.h"
#include "programundertest.h"
#include "testenvironment.h"
#include "toolrun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// A video file that the browser can play as it is, in Chromium against the
// program: its page offers Play first, which plays the file itself through
// byte ranges with no movie made; a seek to 80 % shows its frame within a
// second; where it was left is resumed after a reload. A file the browser
// cannot play offers only Transcode.
class TestWebDirect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void playsFileAsItIs();

private:
    QTemporaryDir m_clipDir;
};

void TestWebDirect::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    const QString sMissing = BrowserRun::missingParts();
    REQUIRE_COMPONENT(sMissing.isEmpty(), sMissing);
    QVERIFY(m_clipDir.isValid());
    // Nearly ten minutes, with the muxer's own layout (the index at the end)
    // and x264's own key frame distance (10 s), as a camera or an encoder
    // leaves them, so that 80 % (472 s) lies 2 s past a key frame; and a
    // broadcast recording that no browser plays as it is.
    QVERIFY(ToolRun::run("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=640x360:rate=25:duration=590", "-f", "lavfi", "-i",
                                    "sine=frequency=440:duration=590", "-map", "0:v", "-map", "1:a", "-c:v", "libx264",
                                    "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                    m_clipDir.filePath("Film.mp4")}));
    QVERIFY(ToolRun::run("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=320x180:rate=25:duration=5", "-c:v", "mpeg2video", "-f", "mpegts",
                                    m_clipDir.filePath("Broadcast.ts")}));
}

void TestWebDirect::playsFileAsItIs()
{
    ProgramUnderTest program;
    const QString sVideos = program.home() + "/Videos";
    QVERIFY(QDir().mkpath(sVideos));
    for (const char *pName : {"Film.mp4", "Broadcast.ts"})
        QVERIFY(QFile::copy(m_clipDir.filePath(pName), sVideos + "/" + pName));
    QVERIFY(program.start({"--headless"}));
    QVERIFY(program.waitUntilAnswering());

    const QString sFilm = sVideos + "/Film.mp4";
    const QString sUrl = QStringLiteral("http://127.0.0.1:%1").arg(program.port());
    const BrowserRun::Result run = BrowserRun::run("tests/web/direct.mjs", {sUrl, sFilm, sVideos + "/Broadcast.ts"}, 300000);
    qInfo().noquote() << run.output.trimmed();
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    const QJsonObject &result = run.json;

    // What each file's page offers.
    const QJsonObject other = result.value("otherOffers").toObject();
    QVERIFY(other.value("play").isNull());
    QVERIFY(other.value("transcode").toObject().value("primary").toBool());
    const QJsonObject playable = result.value("playableOffers").toObject();
    QCOMPARE(QUrl::fromPercentEncoding(playable.value("play").toObject().value("href").toString().toUtf8()),
             "#/watch?path=" + sFilm);
    QCOMPARE(playable.value("play").toObject().value("label").toString(), QStringLiteral("Play Film.mp4"));
    QVERIFY(!playable.value("transcode").toObject().value("primary").toBool());
    QVERIFY2(result.value("targets").toArray().isEmpty(), "a control is off the phone's screen or too small");
    QVERIFY2(result.value("violations").toArray().isEmpty(), "axe-core found a serious violation");

    // The file itself, through its ranges address; no movie, no folder.
    QCOMPARE(result.value("source").toString(), "/api/file?file=" + QUrl::toPercentEncoding(sFilm));
    QCOMPARE(result.value("movies").toInt(), 0);
    QVERIFY(!result.value("requests").toVariant().toStringList().contains("POST /api/movies"));
    QVERIFY2(QDir(program.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(), "a movie folder was made");

    // The seek's first frame, within a second.
    const QJsonObject seek = result.value("seek").toObject();
    qInfo("seek to %.1f s of %.1f s: its frame shown after %.0f ms", seek.value("target").toDouble(),
          seek.value("duration").toDouble(), seek.value("ms").toDouble());
    QVERIFY(qAbs(seek.value("duration").toDouble() - 590) < 1);
    QVERIFY2(seek.value("ms").toDouble() < 1000, "the seek's frame took a second or more");

    // Resumed where it was paused, after a reload; Back leads to its page.
    const double dSaved = result.value("saved").toDouble();
    QVERIFY(dSaved > 472);
    QVERIFY2(result.value("resumeText").toString().startsWith("Resume at "), qPrintable(result.value("resumeText").toString()));
    QVERIFY2(qAbs(result.value("resumedAt").toDouble() - dSaved) < 1.0,
             qPrintable(QStringLiteral("resumed at %1, paused at %2").arg(result.value("resumedAt").toDouble()).arg(dSaved)));
    QCOMPARE(QUrl::fromPercentEncoding(result.value("backHash").toString().toUtf8()), "#/file?path=" + sFilm);
    QVERIFY2(result.value("errorShown").toString().isEmpty(), qPrintable(result.value("errorShown").toString()));
    QVERIFY2(result.value("consoleErrors").toArray().isEmpty(), "the page logged an error");
}

REELBEAM_TEST_MAIN(TestWebDirect)
#include "tst_webdirect.moc"
