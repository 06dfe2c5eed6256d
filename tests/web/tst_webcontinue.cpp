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

// The library's Download and "Continue watching" in Chromium against the
// program with the real ffmpeg: a complete movie downloads as one MP4 with
// every frame of the movie, a movie being made offers none, and the row
// holds what was stopped part way, newest first, until it is removed.
class TestWebContinue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void downloadAndContinue();

private:
    QTemporaryDir m_clipDir;
};

void TestWebContinue::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffprobe"), "ffprobe");
    const QString sMissing = BrowserRun::missingParts();
    REQUIRE_COMPONENT(sMissing.isEmpty(), sMissing);
    QVERIFY(m_clipDir.isValid());
    for (const auto &[pName, iSeconds] : {std::pair{"Clip.mp4", 60}, std::pair{"Long.mp4", 600}}) {
        QVERIFY(ToolRun::run("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        QStringLiteral("testsrc2=size=160x90:rate=25:duration=%1").arg(iSeconds), "-f",
                                        "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(iSeconds),
                                        "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast",
                                        "-pix_fmt", "yuv420p", "-c:a", "aac", m_clipDir.filePath(pName)}));
    }
}

void TestWebContinue::downloadAndContinue()
{
    ProgramUnderTest program;
    program.setSetting("maxTranscodes", "1");
    const QString sVideos = program.home() + "/Videos";
    QVERIFY(QDir().mkpath(sVideos));
    for (const char *pName : {"Clip.mp4", "Long.mp4"})
        QVERIFY(QFile::copy(m_clipDir.filePath(pName), sVideos + "/" + pName));
    QVERIFY(program.start({"--headless"}));
    QVERIFY(program.waitUntilAnswering());
    QTemporaryDir downloads;
    QVERIFY(downloads.isValid());
    QVERIFY(QFile::setPermissions(downloads.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));

    const QString sUrl = QStringLiteral("http://127.0.0.1:%1").arg(program.port());
    const BrowserRun::Result run = BrowserRun::run("tests/web/continue.mjs", {sUrl, sVideos, downloads.path()}, 400000);
    qInfo().noquote() << run.output.trimmed();
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    const QJsonObject &result = run.json;

    // Being made: no Download, and the server refuses it.
    QVERIFY2(result.value("longTile").toObject().value("state").toString() != "complete", "Long was made too soon");
    QVERIFY(!result.value("longTile").toObject().value("download").toBool());
    QCOMPARE(result.value("longDownloadStatus").toInt(), 409);

    // Complete: Download with its size, prepared, then the browser's own
    // download, named for the movie, the same bytes as the server's file.
    const QString sBefore = result.value("downloadBefore").toString();
    QVERIFY2(QRegularExpression("^Download · (about )?[0-9.]+ [KMG]B$").match(sBefore).hasMatch(), qPrintable(sBefore));
    QCOMPARE(result.value("downloadLabel").toString(), sBefore + ": Clip");
    QVERIFY(result.value("downloadTexts").toVariant().toStringList().contains("Preparing the download…"));
    QCOMPARE(result.value("downloadedNames").toVariant().toStringList(), QStringList({"Clip.mp4"}));
    QVERIFY(result.value("downloadSame").toBool());
    const QString sAfter = result.value("downloadAfter").toString();
    QVERIFY2(QRegularExpression("^Download · [0-9.]+ [KMG]B$").match(sAfter).hasMatch(), qPrintable(sAfter));
    QVERIFY2(result.value("errorShown").toString().isEmpty(), qPrintable(result.value("errorShown").toString()));
    const int iMovieFrames = ToolRun::videoFrames(sUrl + result.value("clipPlaylist").toString());
    const int iDownloadFrames = ToolRun::videoFrames(result.value("downloadFile").toString());
    qInfo("the download: %.0f bytes (listed before: %.0f), %d frames; the movie: %d frames",
          result.value("downloadBytes").toDouble(), result.value("listedBytes").toDouble(), iDownloadFrames, iMovieFrames);
    QVERIFY(iMovieFrames >= 60 * 25 - 3);
    QCOMPARE(iDownloadFrames, iMovieFrames);

    // Continue watching: the movie stopped at 30 s, then a file later,
    // first; each leads to where it is resumed or opened.
    const QString sFileKey = "file:" + sVideos + "/Clip.mp4";
    QCOMPARE(result.value("moviePut").toInt(), 204);
    QCOMPARE(result.value("filePut").toInt(), 204);
    QCOMPARE(result.value("rowAfterMovie").toVariant().toStringList(), QStringList({"movie:Clip"}));
    QCOMPARE(result.value("rowAfterFile").toVariant().toStringList(), QStringList({sFileKey, "movie:Clip"}));
    QCOMPARE(result.value("moviePlay").toObject().value("href").toString(), QStringLiteral("#/play/Clip"));
    QCOMPARE(result.value("filePlay").toObject().value("name").toString(), QStringLiteral("Clip.mp4"));
    QCOMPARE(QUrl::fromPercentEncoding(result.value("filePlay").toObject().value("href").toString().toUtf8()),
             "#/watch?path=" + sVideos + "/Clip.mp4");
    QCOMPARE(result.value("headings").toVariant().toStringList(), QStringList({"Continue watching", "Library"}));
    QCOMPARE(result.value("removeLabels").toVariant().toStringList(),
             QStringList({"Remove Clip.mp4 from Continue watching", "Remove Clip from Continue watching"}));

    // Removed: the row goes, and the server agrees.
    QCOMPARE(result.value("rowAfterFileRemoved").toVariant().toStringList(), QStringList({"movie:Clip"}));
    QVERIFY(!result.value("rowShownAtEnd").toBool());
    QCOMPARE(result.value("listedPositionAtEnd").toDouble(), 0.0);
    for (const QJsonValue &file : result.value("positionsAtEnd").toArray())
        QVERIFY2(file.toObject().value("position").toDouble() <= 5, qPrintable(file.toObject().value("file").toString()));
    QVERIFY(!result.value("rowShownAfterReload").toBool());
    QVERIFY2(result.value("errorAtEnd").toString().isEmpty(), qPrintable(result.value("errorAtEnd").toString()));

    // Every control is on the screen and big enough, and axe-core finds
    // nothing serious, at both sizes.
    const QJsonObject targets = result.value("targets").toObject();
    const QJsonObject violations = result.value("violations").toObject();
    QCOMPARE(targets.size(), 2);
    for (const QString &sSize : targets.keys()) {
        QVERIFY2(targets.value(sSize).toArray().isEmpty(), qPrintable(sSize));
        QVERIFY2(violations.value(sSize).toArray().isEmpty(), qPrintable(sSize));
    }
    QVERIFY2(result.value("pageErrors").toArray().isEmpty(), "the page's scripts threw");
}

REELBEAM_TEST_MAIN(TestWebContinue)
#include "tst_webcontinue.moc"
