#include "browserrun.h"
#include "programundertest.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Five minutes, small in pixels, with sound and an English subtitle track:
// the phone preset makes it fast, and 90 % lies far ahead of the transcode.
constexpr double kClipSeconds = 300;

} // namespace

// The player on a phone and on a desktop, in Chromium against the program
// with the real ffmpeg: its controls fit the screen and the thumb, hide
// while playing, answer the keys, and a spinner shows while a frame is
// awaited.
class TestWebPlayerPhone : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void controlsFitAndAnswer();
    void cleanupTestCase();

private:
    QTemporaryDir m_clipDir;
    std::unique_ptr<ProgramUnderTest> m_pProgram;
};

void TestWebPlayerPhone::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    const QString sMissing = BrowserRun::missingParts();
    REQUIRE_COMPONENT(sMissing.isEmpty(), sMissing);

    QVERIFY(m_clipDir.isValid());
    QFile cues(m_clipDir.filePath("cues.srt"));
    QVERIFY(cues.open(QIODevice::WriteOnly));
    cues.write("1\n00:00:00,500 --> 00:04:59,000\nHello\n\n");
    cues.close();
    const QString sSeconds = QString::number(kClipSeconds);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y",
                            "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=" + sSeconds,
                            "-f", "lavfi", "-i", "sine=frequency=440:duration=" + sSeconds,
                            "-i", cues.fileName(), "-map", "0:v", "-map", "1:a", "-map", "2:s",
                            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-c:s", "srt",
                            "-metadata:s:s:0", "language=eng", m_clipDir.filePath("clip.mkv")});
    QVERIFY(ffmpeg.waitForFinished(180000));
    QCOMPARE(ffmpeg.exitCode(), 0);

    m_pProgram = std::make_unique<ProgramUnderTest>();
    const QString sVideos = m_pProgram->home() + "/Videos";
    QVERIFY(QDir().mkpath(sVideos));
    QVERIFY(QFile::copy(m_clipDir.filePath("clip.mkv"), sVideos + "/clip.mkv"));
    QVERIFY(m_pProgram->start({"--headless"}));
    QVERIFY(m_pProgram->waitUntilAnswering());
}

// On a phone the control bar was wider than the screen and its buttons
// too small for a thumb; the keys worked only on the seek bar, and nothing
// showed while a sought part was being made.
void TestWebPlayerPhone::controlsFitAndAnswer()
{
    const BrowserRun::Result run = BrowserRun::run(
        "tests/web/playerphone.mjs",
        {QStringLiteral("http://127.0.0.1:%1").arg(m_pProgram->port()), m_pProgram->home() + "/Videos/clip.mkv"}, 300000);
    qInfo().noquote() << run.output.trimmed();
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    const QJsonObject &result = run.json;

    // The spinner while the part at 90 % is made, gone with its frame.
    const QJsonObject spinner = result.value("spinnerAfterSeek").toObject();
    QVERIFY2(!spinner.isEmpty(), "no spinner after the seek ahead");
    QCOMPARE(spinner.value("role").toString(), QStringLiteral("status"));
    QCOMPARE(spinner.value("text").toString(), QStringLiteral("Making this part…"));
    const QJsonObject gone = result.value("spinnerGone").toObject();
    QVERIFY2(!gone.isEmpty(), "the spinner stayed after the seek ahead");
    QVERIFY(gone.value("time").toDouble() >= 0.85 * kClipSeconds);

    // Every control and menu item inside the screen and 44 px square, at
    // every size; both menus had their items; nothing serious for axe.
    const QJsonObject bad = result.value("bad").toObject();
    QCOMPARE(bad.size(), 5);
    for (auto it = bad.constBegin(); it != bad.constEnd(); ++it)
        QVERIFY2(it.value().toArray().isEmpty(),
                 qPrintable(it.key() + ": " + QJsonDocument(it.value().toArray()).toJson(QJsonDocument::Compact)));
    QCOMPARE(result.value("subtitlesItems").toInt(), 2);
    QCOMPARE(result.value("audioItems").toInt(), 2);
    const QJsonObject violations = result.value("violations").toObject();
    for (auto it = violations.constBegin(); it != violations.constEnd(); ++it)
        QVERIFY2(it.value().toArray().isEmpty(),
                 qPrintable(it.key() + ": " + QJsonDocument(it.value().toArray()).toJson(QJsonDocument::Compact)));

    // Hidden while playing, after about three seconds; back on a tap that
    // leaves the movie playing.
    const double dHiddenMs = result.value("hiddenAfterMs").toDouble();
    QVERIFY2(dHiddenMs >= 2500 && dHiddenMs <= 8000, qPrintable(QString::number(dHiddenMs)));
    const QJsonObject tapped = result.value("afterTap").toObject();
    QVERIFY(!tapped.value("idle").toBool());
    QVERIFY(!tapped.value("paused").toBool());

    // The keys, with the focus on a button.
    const QJsonObject keys = result.value("keys").toObject();
    const auto before = [&keys](const char *pKey) { return keys.value(pKey).toObject().value("before").toObject(); };
    const auto after = [&keys](const char *pKey) { return keys.value(pKey).toObject().value("after").toObject(); };
    QVERIFY(after("spaceOnButton").value("paused").toBool() != before("spaceOnButton").value("paused").toBool());
    QCOMPARE(after("spaceOnButton").value("muted").toBool(), before("spaceOnButton").value("muted").toBool());
    const double dLeft = after("arrowLeft").value("time").toDouble() - before("arrowLeft").value("time").toDouble();
    const double dRight = after("arrowRight").value("time").toDouble() - before("arrowRight").value("time").toDouble();
    QVERIFY2(qAbs(dLeft + 10) < 1.5, qPrintable(QString::number(dLeft)));
    QVERIFY2(qAbs(dRight - 10) < 1.5, qPrintable(QString::number(dRight)));
    const double dVolume = after("arrowDown").value("volume").toDouble() - before("arrowDown").value("volume").toDouble();
    QVERIFY2(qAbs(dVolume + 0.2) < 0.01, qPrintable(QString::number(dVolume)));
    QVERIFY(keys.value("fullAfterF").toBool());
    QVERIFY(!keys.value("fullAfterSecondF").toBool());
    QVERIFY(after("m").value("muted").toBool() != before("m").value("muted").toBool());
    QVERIFY(!keys.value("c").toObject().value("before").toObject().value("subtitles").toBool());
    QVERIFY(keys.value("c").toObject().value("after").toObject().value("subtitles").toBool());
    QVERIFY(!keys.value("secondC").toObject().value("subtitles").toBool());
    QVERIFY2(result.value("fatal").isNull(), qPrintable(result.value("fatal").toString()));
    QCOMPARE(result.value("leftTo").toString(), QStringLiteral("#/library"));
}

void TestWebPlayerPhone::cleanupTestCase()
{
    if (m_pProgram)
        QVERIFY(m_pProgram->quit());
}

REELBEAM_TEST_MAIN(TestWebPlayerPhone)
#include "tst_webplayerphone.moc"
