#include "library/moviefiles.h"
#include "library/segmentplan.h"
#include "library/transcodestate.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "toolrun.h"
#include "transcode/transcodequeue.h"
#include "media/mediaprobe.h"
#include "transcode/seekabletranscode.h"
#include "transcode/transcodesettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// A 10-minute movie, small in pixels so that the suite stays fast.
constexpr int kLongSeconds = 600;

// Runs a program to its end within the bound; its standard output, or a
// null array when it failed.
QByteArray runTool(const QString &sProgram, const QStringList &arguments)
{
    QByteArray output;
    if (!ToolRun::run(sProgram, arguments, &output))
        return QByteArray();
    // A program that ran and printed nothing gives an empty array, not a null one.
    return output.isNull() ? QByteArray("") : output;
}

// A clip of lavfi's test picture and a tone; the video codec's arguments
// follow "-c:v".
bool makeClip(const QString &sPath, int iSeconds, const QStringList &videoCodec, const QStringList &extra = {})
{
    QStringList arguments = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             QString("testsrc2=size=320x180:rate=25:duration=%1").arg(iSeconds), "-f", "lavfi", "-i",
                             QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(iSeconds), "-c:v"};
    arguments << videoCodec << "-c:a"
              << "aac" << extra << sPath;
    return !runTool("ffmpeg", arguments).isNull();
}

// A segment's times: its first video packet's, and its sound's first
// packet's and end (the last packet's time and length); NaN for what it
// does not have.
struct SegmentTimes
{
    double dVideo = std::nan("");
    double dSound = std::nan("");
    double dSoundEnd = std::nan("");
};

SegmentTimes segmentTimes(const QString &sPath)
{
    SegmentTimes times;
    const QByteArray output = runTool("ffprobe", {"-v", "error", "-show_entries", "packet=codec_type,pts_time,duration_time",
                                                  "-of", "csv=p=0", sPath});
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool bOk = false;
        const double dPts = fields.value(1).toDouble(&bOk);
        if (!bOk)
            continue;
        if (fields.value(0) == "video" && std::isnan(times.dVideo)) {
            times.dVideo = dPts;
        } else if (fields.value(0) == "audio") {
            if (std::isnan(times.dSound))
                times.dSound = dPts;
            times.dSoundEnd = dPts + fields.value(2).toDouble();
        }
    }
    return times;
}

// The checksum of each video packet, with the stream in the form a TS
// segment carries it (Annex B, no access unit delimiters), so that an
// input and its copy compare packet by packet.
QList<QByteArray> videoChecksums(const QString &sPath, bool bFromMp4)
{
    const QString sFilters = bFromMp4 ? "h264_mp4toannexb,filter_units=remove_types=9" : "filter_units=remove_types=9";
    const QList<QByteArray> lines = runTool("ffmpeg", {"-nostdin", "-v", "error", "-i", sPath, "-map", "0:v", "-c",
                                                       "copy", "-bsf:v", sFilters, "-f", "framemd5", "-"})
                                        .split('\n');
    QList<QByteArray> sums;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(',');
        if (!line.startsWith('#') && fields.size() >= 6)
            sums << fields.at(5).trimmed();
    }
    return sums;
}

QStringList playlistEntries(const QString &sPlaylist)
{
    QStringList names;
    const QList<QByteArray> lines = TestFiles::read(sPlaylist).split('\n');
    for (const QByteArray &line : lines) {
        if (!line.isEmpty() && !line.startsWith('#'))
            names << QString::fromLatin1(line);
    }
    return names;
}

} // namespace

// Web movies made by ffmpeg: segments asked for in any order, each made
// once and starting where the plan says; Original copies what browsers play
// and encodes the rest; a run that fails is recorded.
class TestSeekable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void segmentsOutOfOrder();
    void originalCopiesBitExact();
    void originalEncodesOtherCodecs();
    void failedTranscodeRecorded_data();
    void failedTranscodeRecorded();

private:
    // Creates the movie and returns its transcode, planned.
    SeekableTranscode *createPlanned(const QString &sFile, const QString &sPreset);
    // Waits, within the bound, for the transcode to end.
    bool waitEnded(SeekableTranscode *pSeekable, int iTimeoutMs);
    // Every planned segment exists once, no temporary file is left, and the
    // folder's stream.m3u8 lists each once, ended.
    void verifyComplete(const QString &sFolder, const SegmentPlan &plan);

    QTemporaryDir m_clips;
    QString m_sLongClip;
    std::unique_ptr<QTemporaryDir> m_pRoot;
    std::unique_ptr<TranscodeQueue> m_pHandler;
};

void TestSeekable::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg") && TestEnvironment::hasProgram("ffprobe"), "ffmpeg");
    QVERIFY(m_clips.isValid());
    // H.264 and AAC with a key frame every 2.4 s, so that a copy's segments
    // follow the key frames rather than the 4-second target.
    m_sLongClip = m_clips.filePath("long clip.mp4");
    QVERIFY(makeClip(m_sLongClip, kLongSeconds,
                     {"libx264", "-preset", "veryfast", "-g", "60", "-keyint_min", "60", "-sc_threshold", "0"},
                     {"-movflags", "+faststart"}));
}

void TestSeekable::init()
{
    m_pRoot = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pRoot->isValid());
    TranscodeSettings settings;
    settings.sRootFolder = m_pRoot->path();
    settings.iMinFreeMB = 1;
    m_pHandler = std::make_unique<TranscodeQueue>(settings);
}

void TestSeekable::cleanup()
{
    m_pHandler.reset();
    m_pRoot.reset();
}

SeekableTranscode *TestSeekable::createPlanned(const QString &sFile, const QString &sPreset)
{
    const CreateResult result = m_pHandler->createFromPreset(sFile, sPreset);
    if (!result.isStarted()) {
        qWarning() << "create refused:" << result.reason();
        return nullptr;
    }
    SeekableTranscode *pSeekable = m_pHandler->seekable(result.folderPath());
    if (!pSeekable || !QTest::qWaitFor([pSeekable] { return pSeekable->isPlanned(); }, 60000))
        return nullptr;
    return pSeekable;
}

bool TestSeekable::waitEnded(SeekableTranscode *pSeekable, int iTimeoutMs)
{
    QPointer<SeekableTranscode> guard(pSeekable);
    return QTest::qWaitFor([&guard] { return guard.isNull() || guard->hasEnded(); }, iTimeoutMs);
}

void TestSeekable::verifyComplete(const QString &sFolder, const SegmentPlan &plan)
{
    QStringList expected;
    for (int i = 0; i < plan.count(); ++i)
        expected << MovieFiles::segment(i);
    QStringList segments = QDir(sFolder).entryList({"*.ts"}, QDir::Files, QDir::Name);
    QCOMPARE(segments, expected);
    QCOMPARE(QDir(sFolder).entryList({"*.tmp"}, QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(playlistEntries(MovieFiles::path(sFolder, MovieFiles::Playlist)), expected);
    QVERIFY(TestFiles::read(MovieFiles::path(sFolder, MovieFiles::Playlist)).endsWith("#EXT-X-ENDLIST\n"));
    QCOMPARE(TranscodeState::failure(sFolder), QString());
}

void TestSeekable::segmentsOutOfOrder()
{
    SeekableTranscode *pSeekable = createPlanned(m_sLongClip, "phone");
    QVERIFY(pSeekable);
    const QString sFolder = pSeekable->folder();
    const SegmentPlan plan = pSeekable->plan();
    QCOMPARE(plan, SegmentPlan::fixed(kLongSeconds, 2));
    QCOMPARE(SegmentPlan::read(sFolder), plan);
    QVERIFY(!pSeekable->copies());
    QSignalSpy ready(pSeekable, &SeekableTranscode::segmentReady);
    QSignalSpy ended(pSeekable, &SeekableTranscode::ended);

    // The run from the start is under way; 80 % is far from it and moves it.
    QTRY_VERIFY_WITH_TIMEOUT(pSeekable->hasSegment(0), 30000);
    const int iEighty = plan.count() * 8 / 10;
    QVERIFY(!pSeekable->hasSegment(iEighty));
    QElapsedTimer moved;
    moved.start();
    pSeekable->want(iEighty);
    QTRY_VERIFY_WITH_TIMEOUT(pSeekable->hasSegment(iEighty), 10000);
    qInfo("want(80 %%) to the segment: %lld ms", moved.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(ready.contains(QVariantList{iEighty}), 5000);

    const int iTen = plan.count() / 10;
    pSeekable->want(iTen);
    QTRY_VERIFY_WITH_TIMEOUT(pSeekable->hasSegment(iTen), 10000);
    pSeekable->want(plan.count() - 1);
    QTRY_VERIFY_WITH_TIMEOUT(pSeekable->hasSegment(plan.count() - 1), 10000);

    QElapsedTimer total;
    total.start();
    QVERIFY(waitEnded(pSeekable, 240000));
    qInfo("rest of the phone transcode after the wants: %lld ms", total.elapsed());
    QCOMPARE(ended.size(), 1);
    // Each segment was announced once.
    QCOMPARE(ready.size(), plan.count());
    verifyComplete(sFolder, plan);

    // Every segment's picture starts exactly where the plan says, whichever
    // run made it, and its sound within an AAC frame of it; the sound of two
    // runs never overlaps.
    QList<SegmentTimes> segments;
    for (int i = 0; i < plan.count(); ++i)
        segments.append(segmentTimes(MovieFiles::path(sFolder, MovieFiles::segment(i))));
    for (int i = 0; i < plan.count(); ++i) {
        const SegmentTimes &times = segments.at(i);
        QVERIFY2(std::abs(times.dVideo - plan.startOf(i)) <= 1e-3,
                 qPrintable(QString("segment %1 starts at %2").arg(i).arg(times.dVideo)));
        QVERIFY2(std::abs(times.dSound - plan.startOf(i)) <= 1024.0 / 48000 + 1e-3,
                 qPrintable(QString("segment %1's sound starts at %2").arg(i).arg(times.dSound)));
        if (i + 1 < plan.count())
            QVERIFY2(times.dSoundEnd <= segments.at(i + 1).dSound + 1e-4,
                     qPrintable(QString("segment %1's sound ends at %2, after the next one's start %3")
                                    .arg(i).arg(times.dSoundEnd).arg(segments.at(i + 1).dSound)));
    }
    // The movie plays through: every frame of the input once.
    const int iInputFrames = ToolRun::videoFrames(m_sLongClip);
    const int iFrames = ToolRun::videoFrames(MovieFiles::path(sFolder, MovieFiles::Playlist));
    QVERIFY2(iInputFrames > 0 && iFrames == iInputFrames,
             qPrintable(QString("%1 frames of %2").arg(iFrames).arg(iInputFrames)));
    // Segments of different runs meet with a jump of the TS continuity
    // counters, which ffmpeg's reader reports once per run and plays on.
    QVERIFY(!runTool("ffmpeg", {"-nostdin", "-v", "error", "-i", MovieFiles::path(sFolder, MovieFiles::Playlist), "-f",
                                "null", "-"})
                 .isNull());
}

void TestSeekable::originalCopiesBitExact()
{
    QElapsedTimer timer;
    timer.start();
    SeekableTranscode *pSeekable = createPlanned(m_sLongClip, "original");
    QVERIFY(pSeekable);
    const QString sFolder = pSeekable->folder();
    QVERIFY(pSeekable->copies());
    const SegmentPlan plan = pSeekable->plan();
    QCOMPARE(plan, SegmentPlan::fromKeyFrames(MediaProbe::keyFrames(m_sLongClip, 30000), kLongSeconds, 4));
    // Key frames every 2.4 s: cuts at 4.8, 9.6, 12, 16.8 ...
    QCOMPARE(plan.duration(0), 4.8);
    // Asking for a segment never restarts a copy.
    pSeekable->want(plan.count() / 2);
    QVERIFY(waitEnded(pSeekable, kLongSeconds * 1000 / 20));
    qInfo("Original (copy) of the 10-minute clip complete in %lld ms", timer.elapsed());
    verifyComplete(sFolder, plan);

    const QList<QByteArray> input = videoChecksums(m_sLongClip, true);
    QVERIFY(!input.isEmpty());
    QCOMPARE(videoChecksums(MovieFiles::path(sFolder, MovieFiles::Playlist), false), input);
}

void TestSeekable::originalEncodesOtherCodecs()
{
    const QString sClip = m_clips.filePath("mpeg4.mkv");
    QVERIFY(makeClip(sClip, 21, {"mpeg4"}));
    SeekableTranscode *pSeekable = createPlanned(sClip, "original");
    QVERIFY(pSeekable);
    QVERIFY(!pSeekable->copies());
    const SegmentPlan plan = pSeekable->plan();
    QCOMPARE(plan.count(), 11);
    QCOMPARE(plan.duration(0), 2.0);
    const QString sFolder = pSeekable->folder();
    QVERIFY(waitEnded(pSeekable, 60000));
    verifyComplete(sFolder, plan);
    // Encoded at the input's size.
    QCOMPARE(runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height",
                                 "-of", "csv=p=0", MovieFiles::path(sFolder, MovieFiles::segment(3))})
                 .split('\n')
                 .value(0),
             QByteArray("h264,320,180"));
}

void TestSeekable::failedTranscodeRecorded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Not a video at all: the plan cannot be made.
    QTest::newRow("not a video") << "noise" << "The input has no video that ffmpeg can read";
    // An input gone by the time its queued movie gets its slot says so.
    QTest::newRow("input gone") << "gone" << "The input file was removed";
}

void TestSeekable::failedTranscodeRecorded()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString sInput;
    if (kind == "noise") {
        // Named as a movie, but bytes that no demuxer takes.
        sInput = m_clips.filePath("noise.mp4");
        QByteArray noise;
        for (int i = 0; i < 65536; ++i)
            noise.append(char((i * 7919 + (i >> 3) * 31) & 0xff));
        QVERIFY(TestFiles::write(sInput, noise));
    } else {
        sInput = m_clips.filePath("gone.mp4");
        QVERIFY(QFile::copy(m_sLongClip, sInput));
    }
    // One slot, held by another movie while this one waits in the queue.
    TranscodeSettings settings = m_pHandler->settings();
    settings.iMaxTranscodes = 1;
    m_pHandler->setSettings(settings);
    const CreateResult first = m_pHandler->createFromPreset(m_sLongClip, "phone");
    QVERIFY(first.isStarted() && !first.queued());
    const CreateResult result = m_pHandler->createFromPreset(sInput, "phone");
    QVERIFY(result.isStarted() && result.queued());
    SeekableTranscode *pSeekable = m_pHandler->seekable(result.folderPath());
    QVERIFY(pSeekable);
    QSignalSpy ended(pSeekable, &SeekableTranscode::ended);
    if (kind == "gone") {
        // The plan is made while the movie waits.
        QTRY_VERIFY_WITH_TIMEOUT(pSeekable->isPlanned(), 30000);
        QVERIFY(QFile::remove(sInput));
    }
    // The movie in the slot is deleted: its ffmpeg ends, and the slot passes on.
    bool bFirstEnded = false;
    m_pHandler->stopTranscode(first.folderPath());
    m_pHandler->whenEnded(first.folderPath(), this, [&bFirstEnded] { bFirstEnded = true; });
    QTRY_VERIFY_WITH_TIMEOUT(bFirstEnded, 10000);
    QCOMPARE(TranscodeState::failure(first.folderPath()), QString());
    QVERIFY(ended.wait(60000) || ended.size() == 1);
    QCOMPARE(ended.size(), 1);
    QVERIFY2(TranscodeState::failure(result.folderPath()).startsWith(reason),
             qPrintable(TranscodeState::failure(result.folderPath()) + " in "
                        + TestFiles::tree(result.folderPath()).join(' ') + ": "
                        + TestFiles::read(MovieFiles::path(result.folderPath(), MovieFiles::ErrorLog)).left(1000)));
    QVERIFY(!m_pHandler->seekable(result.folderPath()) || m_pHandler->seekable(result.folderPath())->hasEnded());
    QCOMPARE(QDir(result.folderPath()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden), QStringList());
}

REELBEAM_TEST_MAIN(TestSeekable)

#include "tst_seekable.moc"
