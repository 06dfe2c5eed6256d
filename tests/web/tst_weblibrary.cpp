#include "browserrun.h"
#include "programundertest.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// The library, Browse and a file's own page in Chromium against the program
// with the real ffmpeg, at a phone's size and a desktop's: every control can
// be hit, axe-core finds nothing serious, the library follows the server by
// itself at almost no cost, names sort as people sort them, a file that is
// not a video says so, the same file and preset never make a second movie,
// and focus comes back where the person left it.
class TestWebLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void libraryBrowseAndItem();

private:
    bool makeClip(const QString &sPath, int iSeconds);
    QTemporaryDir m_clipDir;
};

bool TestWebLibrary::makeClip(const QString &sPath, int iSeconds)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            QStringLiteral("testsrc2=size=160x90:rate=25:duration=%1").arg(iSeconds), "-f", "lavfi",
                            "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(iSeconds), "-map", "0:v",
                            "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                            "aac", sPath});
    return ffmpeg.waitForFinished(180000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

void TestWebLibrary::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    const QString sMissing = BrowserRun::missingParts();
    REQUIRE_COMPONENT(sMissing.isEmpty(), sMissing);
    QVERIFY(m_clipDir.isValid());
    QVERIFY(makeClip(m_clipDir.filePath("short.mp4"), 4));
    // Long enough that its transcode at 720p still runs when the test ends.
    QVERIFY(makeClip(m_clipDir.filePath("long.mp4"), 900));
}

void TestWebLibrary::libraryBrowseAndItem()
{
    ProgramUnderTest program;
    program.setSetting("maxTranscodes", "1");
    const QString sVideos = program.home() + "/Videos";
    QVERIFY(QDir().mkpath(sVideos + "/Many"));
    const QString sShort = m_clipDir.filePath("short.mp4");
    for (const char *pName : {"Été à la plage.mp4", "Gone.mp4", "VID_20240618_wait.mp4"})
        QVERIFY(QFile::copy(sShort, sVideos + "/" + QString::fromUtf8(pName)));
    for (const char *pName : {"Long one.mp4", "Long two.mp4"})
        QVERIFY(QFile::copy(m_clipDir.filePath("long.mp4"), sVideos + "/" + QString::fromUtf8(pName)));
    // Eighteen files named as a phone's camera names them.
    for (int i = 1; i <= 18; ++i)
        QVERIFY(QFile::copy(sShort, sVideos + QStringLiteral("/Many/VID_20240618_%1.mp4").arg(120000 + i * 7)));
    QFile notes(sVideos + "/Many/notes.mp4");
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("Shopping list: no video in here.\n");
    notes.close();
    QVERIFY(program.start({"--headless"}));
    QVERIFY(program.waitUntilAnswering());

    const BrowserRun::Result run = BrowserRun::run(
        "tests/web/library.mjs",
        {QStringLiteral("http://127.0.0.1:%1").arg(program.port()), sVideos, QString::number(program.process().processId())},
        240000);
    qInfo().noquote() << run.output.trimmed();
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    const QJsonObject &result = run.json;

    // The empty library leads to Browse, which opens in the Videos folder.
    QVERIFY(result.value("emptyText").toString().contains("No movies yet"));
    QVERIFY2(result.value("browseHash").toString().endsWith("dir=" + sVideos), qPrintable(result.value("browseHash").toString()));
    QCOMPARE(result.value("crumbs").toVariant().toStringList(), QStringList({"Start folders", "Videos"}));
    // Original copies the clip, and is offered first.
    QCOMPARE(result.value("firstPreset").toString(), QStringLiteral("original"));

    // Ten pages that follow an unchanging library cost the server almost nothing.
    const double dShare = result.value("idleCpuSeconds").toDouble() / result.value("idleWallSeconds").toDouble();
    qInfo("ten pages on the library: the server used %.3f s of CPU in %.1f s (%.2f %% of a core)",
          result.value("idleCpuSeconds").toDouble(), result.value("idleWallSeconds").toDouble(), dShare * 100);
    QVERIFY(result.value("idleWallSeconds").toDouble() >= 19);
    QVERIFY2(dShare < 0.01, qPrintable(QString::number(dShare * 100)));
    // Opened while nothing is being made, the library draws its tiles as
    // soon as the listing is there; the whole opening (the page, its
    // modules, the listing) is reported. The middle of ten openings.
    QList<double> drawn;
    QList<double> afterListing;
    for (const QJsonValue &opening : result.value("libraryDrawn").toArray()) {
        drawn << opening.toObject().value("ms").toDouble();
        afterListing << drawn.last() - opening.toObject().value("listingMs").toDouble();
    }
    QCOMPARE(drawn.size(), 10);
    std::sort(drawn.begin(), drawn.end());
    std::sort(afterListing.begin(), afterListing.end());
    qInfo("the library's tiles drawn %.0f ms after the page was asked for (%.0f to %.0f ms), %.0f ms after the listing came",
          drawn.at(5), drawn.first(), drawn.last(), afterListing.at(5));
    QVERIFY(afterListing.first() >= 0);
    QVERIFY(afterListing.at(5) < 200);
    // A movie created on one page shows on another within 2 s.
    qInfo("the second page saw the new movie after %d ms", result.value("seenOnSecondMs").toInt());
    QVERIFY(result.value("seenOnSecondMs").toInt() <= 2000);
    for (const QJsonValue &status : result.value("queuedCreates").toArray())
        QVERIFY2(status.toInt() == 201 || status.toInt() == 202, qPrintable(QString::number(status.toInt())));

    // Sorted as people sort names, each state in words with its next step.
    const QJsonArray tiles = result.value("tiles").toArray();
    QStringList names;
    QHash<QString, QJsonObject> byName;
    for (const QJsonValue &tile : tiles) {
        names << tile.toObject().value("name").toString();
        byName.insert(names.last(), tile.toObject());
    }
    QCOMPARE(names, QStringList({"Été à la plage", "Gone", "Long two", "VID_20240618_wait"}));
    QCOMPARE(byName.value("Été à la plage").value("state").toString(), QStringLiteral("Ready"));
    QCOMPARE(byName.value("Gone").value("state").toString(), QStringLiteral("Failed: The input file was removed"));
    // Only the failed movie offers Retry.
    for (const QString &sName : names)
        QCOMPARE(byName.value(sName).value("retry").toBool(), sName == QLatin1String("Gone"));
    QVERIFY(byName.value("Long two").value("state").toString().startsWith("Being made "));
    QCOMPARE(byName.value("VID_20240618_wait").value("state").toString(), QStringLiteral("Waiting for its turn (next in the queue)"));

    // Every control is on the screen and big enough, and axe-core finds
    // nothing serious, on every page at both sizes.
    const QJsonObject targets = result.value("targets").toObject();
    const QJsonObject violations = result.value("violations").toObject();
    QCOMPARE(targets.size(), 6);
    for (const QString &sPage : targets.keys()) {
        QVERIFY2(targets.value(sPage).toArray().isEmpty(), qPrintable(sPage));
        QVERIFY2(violations.value(sPage).toArray().isEmpty(), qPrintable(sPage));
    }

    // The last of 18 files, picked on a phone, opens its page on the screen.
    const QJsonObject item = result.value("itemView").toObject();
    QCOMPARE(item.value("name").toString(), QFileInfo(result.value("lastFile").toString()).fileName());
    QVERIFY(item.value("top").toDouble() >= 0);
    QVERIFY(item.value("bottom").toDouble() <= item.value("height").toDouble());
    QVERIFY(item.value("focused").toBool());

    // A file that is not a video says so, and cannot be transcoded.
    const QJsonObject notVideo = result.value("notVideo").toObject();
    QVERIFY2(notVideo.value("text").toString().contains("Not a video file"), qPrintable(notVideo.value("text").toString()));
    QVERIFY(!notVideo.value("transcode").toBool());

    // The same file with the same preset plays the movie it made.
    QCOMPARE(result.value("madeMark").toString(), QStringLiteral("Made: Original"));
    QVERIFY(result.value("already").toString().startsWith("Already made with this preset"));
    QCOMPARE(result.value("againHash").toString(), QStringLiteral("#/play/Été à la plage"));
    QVERIFY(!result.value("namesAfterAgain").toVariant().toStringList().contains("Été à la plage_1"));
    QVERIFY(!QFileInfo::exists(program.root() + "/Été à la plage_1"));

    // Focus: the next tile's Play after a delete, kept through the redraws;
    // the file's tile after its page; the movie's Play after the player.
    for (const char *pKey : {"focusAfterDelete", "focusAfterRedraw"}) {
        const QJsonObject focus = result.value(pKey).toObject();
        QCOMPARE(focus.value("label").toString(), QStringLiteral("Play Long two"));
    }
    QCOMPARE(result.value("focusBackInBrowse").toObject().value("name").toString(), result.value("lastFile").toString());
    QCOMPARE(result.value("focusAfterPlayer").toObject().value("label").toString(), QStringLiteral("Play Été à la plage"));
    QVERIFY2(result.value("pageErrors").toArray().isEmpty(), "the page's scripts threw");
}

REELBEAM_TEST_MAIN(TestWebLibrary)
#include "tst_weblibrary.moc"
