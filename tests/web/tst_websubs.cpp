#include "browserrun.h"
#include "programundertest.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

#include <memory>

namespace {

// A clip small in pixels with two audio languages (English marked default,
// then French), an embedded SubRip track in English and a French SubRip
// file beside it. Every cue starts at a known time, one every 5 s, so that
// a cue shown at the wrong time cannot pass for its neighbour.
constexpr double kClipSeconds = 100;
constexpr double kCueEverySeconds = 5;
constexpr double kCueSeconds = 2;
constexpr double kEmbeddedFirst = 1;  // "Line 0" from 1 s
constexpr double kSidecarFirst = 3.5; // "Ligne 0" from 3.5 s
// How far from its time a cue may show.
constexpr double kCueTolerance = 0.5;

QString srtTime(double dSeconds)
{
    const int iMs = qRound(dSeconds * 1000);
    return QStringLiteral("%1:%2:%3,%4")
        .arg(iMs / 3600000, 2, 10, QLatin1Char('0'))
        .arg(iMs / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(iMs / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(iMs % 1000, 3, 10, QLatin1Char('0'));
}

// Writes the cues "WORD k" at first + k x 5 s for the whole clip, and notes
// each text's start.
bool writeCues(const QString &sPath, const QString &sWord, double dFirst, QHash<QString, double> &starts)
{
    QFile file(sPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text;
    for (int i = 0; dFirst + i * kCueEverySeconds + kCueSeconds < kClipSeconds; ++i) {
        const double dStart = dFirst + i * kCueEverySeconds;
        const QString sText = QStringLiteral("%1 %2").arg(sWord).arg(i);
        starts.insert(sText, dStart);
        text += QStringLiteral("%1\n%2 --> %3\n%4\n\n")
                    .arg(i + 1)
                    .arg(srtTime(dStart), srtTime(dStart + kCueSeconds), sText)
                    .toUtf8();
    }
    return file.write(text) == text.size();
}

} // namespace

// The web player's subtitles, audio choice and pictures in Chromium (hls.js)
// against the program with the real ffmpeg.
class TestWebSubs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void subtitlesAudioAndPictures();
    void cleanupTestCase();

private:
    void checkCues(const QJsonObject &seen, const QString &sWhat);

    QTemporaryDir m_clipDir;
    QHash<QString, double> m_cueStarts;
    std::unique_ptr<ProgramUnderTest> m_pProgram;
};

void TestWebSubs::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    const QString sMissing = BrowserRun::missingParts();
    REQUIRE_COMPONENT(sMissing.isEmpty(), sMissing);

    QVERIFY(m_clipDir.isValid());
    QVERIFY(writeCues(m_clipDir.filePath("embedded.srt"), "Line", kEmbeddedFirst, m_cueStarts));
    QVERIFY(writeCues(m_clipDir.filePath("clip.fr.srt"), "Ligne", kSidecarFirst, m_cueStarts));
    QProcess ffmpeg;
    const QString sSeconds = QString::number(kClipSeconds);
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y",
                            "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=" + sSeconds,
                            "-f", "lavfi", "-i", "sine=frequency=440:duration=" + sSeconds,
                            "-f", "lavfi", "-i", "sine=frequency=660:duration=" + sSeconds,
                            "-i", m_clipDir.filePath("embedded.srt"),
                            "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s",
                            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-c:s", "srt",
                            "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fre",
                            "-metadata:s:s:0", "language=eng", "-disposition:a:0", "default", "-disposition:a:1", "0",
                            m_clipDir.filePath("clip.mkv")});
    QVERIFY(ffmpeg.waitForFinished(180000));
    QCOMPARE(ffmpeg.exitCode(), 0);

    m_pProgram = std::make_unique<ProgramUnderTest>();
    // The home start folder (the user's videos folder) holds the clip and
    // its French subtitles.
    const QString sVideos = m_pProgram->home() + "/Videos";
    QVERIFY(QDir().mkpath(sVideos));
    QVERIFY(QFile::copy(m_clipDir.filePath("clip.mkv"), sVideos + "/clip.mkv"));
    QVERIFY(QFile::copy(m_clipDir.filePath("clip.fr.srt"), sVideos + "/clip.fr.srt"));
    QVERIFY(m_pProgram->start({"--headless"}));
    QVERIFY(m_pProgram->waitUntilAnswering());
}

// Each cue noted by the page became active within the tolerance of the time
// it was written for.
void TestWebSubs::checkCues(const QJsonObject &seen, const QString &sWhat)
{
    const QJsonArray cues = seen.value("cues").toArray();
    QCOMPARE(cues.size(), 2);
    for (const QJsonValue &value : cues) {
        const QJsonObject cue = value.toObject();
        const QString sText = cue.value("text").toString();
        QVERIFY2(m_cueStarts.contains(sText), qPrintable("a cue that was never written: " + sText));
        const double dWritten = m_cueStarts.value(sText);
        const double dShown = cue.value("at").toDouble();
        qInfo("%s: \"%s\" written for %.3f s, shown at %.3f s (%+.3f s)", qPrintable(sWhat), qPrintable(sText),
              dWritten, dShown, dShown - dWritten);
        QVERIFY2(qAbs(dShown - dWritten) <= kCueTolerance, qPrintable(sWhat + ": " + sText + " shown off its time"));
    }
}

// The page could neither show a file's subtitles nor choose its audio, and
// listed bare names; a seek could shift subtitles off their time.
void TestWebSubs::subtitlesAudioAndPictures()
{
    const BrowserRun::Result run = BrowserRun::run(
        "tests/web/subs.mjs", {QStringLiteral("http://127.0.0.1:%1").arg(m_pProgram->port()), "clip.mkv", "phone"},
        300000);
    qInfo().noquote() << run.output.trimmed();
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    const QJsonObject &result = run.json;

    // Browse and the library are grids of posters.
    QCOMPARE(result.value("gridDisplay").toString(), QStringLiteral("grid"));
    QVERIFY(result.value("browsePoster").toObject().value("width").toInt() > 0);
    QVERIFY(result.value("libraryPoster").toObject().value("width").toInt() > 0);
    QCOMPARE(result.value("libraryDuration").toString(), QStringLiteral("01:40"));

    // The create panel: both audio streams, the default chosen at first;
    // the embedded and the sidecar subtitles offered; no picture subtitles.
    const QJsonArray audio = result.value("audioOptions").toArray();
    QCOMPARE(audio.size(), 2);
    QVERIFY2(audio.at(0).toObject().value("label").toString().startsWith("English · AAC"),
             qPrintable(audio.at(0).toObject().value("label").toString()));
    QVERIFY2(audio.at(1).toObject().value("label").toString().startsWith("French · AAC"),
             qPrintable(audio.at(1).toObject().value("label").toString()));
    QCOMPARE(result.value("audioDefault").toInt(), audio.at(0).toObject().value("value").toInt());
    QCOMPARE(result.value("offered").toArray().size(), 2);
    QVERIFY(result.value("facts").toString().contains("320×180"));
    QVERIFY(!result.value("burnChoice").toBool());

    // The chosen audio stream went with the create.
    const QJsonObject movie = result.value("movie").toObject();
    QCOMPARE(movie.value("audio").toInt(-1), audio.at(1).toObject().value("value").toInt());

    // The master playlist offers both subtitle tracks, chosen in the menu.
    QCOMPARE(result.value("subtitleTracks").toArray().size(), 2);
    QVERIFY(result.value("menuEnabled").toBool());
    const QJsonObject indexes = result.value("trackIndexes").toObject();
    QVERIFY(indexes.value("english").toInt() >= 0);
    QVERIFY(indexes.value("french").toInt() >= 0);
    QCOMPARE(result.value("afterFirstChoice").toObject().value("index").toInt(), indexes.value("english").toInt());
    QCOMPARE(result.value("afterSecondChoice").toObject().value("index").toInt(), indexes.value("french").toInt());

    // Cues at their time from the start and after a seek to 80 %.
    checkCues(result.value("fromStart").toObject(), "from the start");
    const QJsonObject afterSeek = result.value("afterSeek").toObject();
    QVERIFY2(qAbs(afterSeek.value("target").toDouble() - 0.8 * kClipSeconds) < 3,
             qPrintable(QString::number(afterSeek.value("target").toDouble())));
    checkCues(afterSeek, "after the seek to 80 %");

    // The preview over the bar at 45 %: the fifth tile of the first sheet
    // (a tile every 10 s, 160 x 90 for 16:9).
    QCOMPARE(result.value("thumbnailCues").toInt(), qCeil(movie.value("duration").toDouble() / 10));
    const QJsonObject preview = result.value("preview").toObject();
    QVERIFY2(qAbs(preview.value("time").toDouble() - 45) < 2, qPrintable(QString::number(preview.value("time").toDouble())));
    QVERIFY2(preview.value("image").toString().contains("/thumbs-0.jpg"), qPrintable(preview.value("image").toString()));
    QCOMPARE(preview.value("position").toString(), QStringLiteral("-640px 0px"));
    QCOMPARE(preview.value("width").toString(), QStringLiteral("160px"));
    QCOMPARE(preview.value("height").toString(), QStringLiteral("90px"));

    // The choice holds for the next movie played in the tab.
    const QJsonObject remembered = result.value("remembered").toObject();
    QCOMPARE(remembered.value("index").toInt(-2), indexes.value("french").toInt());
    QCOMPARE(result.value("rememberedChecked").toString(), QString::number(indexes.value("french").toInt()));
    QVERIFY2(result.value("fatal").isNull(), qPrintable(result.value("fatal").toString()));
}

void TestWebSubs::cleanupTestCase()
{
    if (m_pProgram)
        QVERIFY(m_pProgram->quit());
}

REELBEAM_TEST_MAIN(TestWebSubs)
#include "tst_websubs.moc"
