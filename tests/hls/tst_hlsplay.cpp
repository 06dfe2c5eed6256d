/*
 * Plays a generated video through the in-process server, with ffmpeg as the client, and checks
 * that no frame is lost or changed on the way. One ffmpeg run writes the playlist and segments
 * into the fixture's folder, a second decodes them from disk as the reference, and a third decodes
 * them over HTTP. Both frame lists must match, and the log must show the three segments sent with
 * their sizes on disk.
 */
#include "logcapture.h"
#include "rawclient.h"
#include "serverfixture.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

namespace {

constexpr int kFfmpegTimeoutMs = 120000;

// Runs ffmpeg while the event loop keeps the in-process server answering.
// True when it succeeded; its standard output goes to pOutput.
bool runFfmpeg(const QStringList &arguments, QByteArray *pOutput = nullptr)
{
    QProcess ffmpeg;
    // Waiting on this spy runs an event loop, which QProcess::waitForFinished would not; without
    // one the server in this process could not answer ffmpeg's requests.
    QSignalSpy finished(&ffmpeg, &QProcess::finished);
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList { "-hide_banner", "-nostdin", "-loglevel", "error" } + arguments);
    if (!ffmpeg.waitForStarted() || !finished.wait(kFfmpegTimeoutMs)) {
        ffmpeg.kill();
        ffmpeg.waitForFinished();
        qWarning("ffmpeg did not finish: %s", ffmpeg.readAllStandardError().constData());
        return false;
    }
    const QByteArray errors = ffmpeg.readAllStandardError();
    // The exit code means something only after a normal exit, so a crash is tested first.
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", errors.constData());
        return false;
    }
    if (pOutput)
        *pOutput = ffmpeg.readAllStandardOutput();
    return true;
}

// One checksum line per decoded video frame.
QList<QByteArray> decodedFrames(const QString &sInput)
{
    QList<QByteArray> frames;
    QByteArray output;
    // A failed run yields an empty list, the same as a video with no frames, so the caller has to
    // check the count.
    if (!runFfmpeg({ "-i", sInput, "-map", "0:v", "-f", "framemd5", "-" }, &output))
        return frames;
    for (const QByteArray &line : output.split('\n')) {
        // The framemd5 output starts with header lines marked '#', and its final newline leaves an
        // empty last piece; neither is a frame.
        if (!line.isEmpty() && !line.startsWith('#'))
            frames << line;
    }
    return frames;
}

} // namespace

class TstHlsPlay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void playedThroughServer();
};

void TstHlsPlay::playedThroughServer()
{
    // Guards against a playlist or segment answer that a real HLS client
    // cannot play through to the end, or plays with frames missing.
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(QStringLiteral("ffmpeg")), QStringLiteral("ffmpeg"));
    ServerFixture fixture;
    const QString sFolder = fixture.root() + QStringLiteral("/Test Movie");
    QVERIFY(QDir().mkpath(sFolder));

    // 25 seconds in ten-second segments from stream-001.ts, whole seconds in
    // the entries, and the end marker: what a finished transcode leaves.
    QVERIFY(runFfmpeg({ "-f", "lavfi", "-i", "testsrc=duration=25:size=160x120:rate=5", "-c:v",
                                        "mpeg2video", "-g", "50", "-f", "hls", "-hls_time", "10", "-hls_list_size", "0",
                                        "-hls_flags", "round_durations", "-start_number", "1", "-hls_segment_filename",
                                        sFolder + QStringLiteral("/stream-%03d.ts"), sFolder + QStringLiteral("/stream.m3u8") }));
    // A keyframe every 50 frames at 5 frames per second comes every 10 seconds, so the cuts give
    // segments of 10, 10 and 5 seconds, numbered 001 to 003.
    QVERIFY(QFile::exists(sFolder + QStringLiteral("/stream-003.ts")));

    const QByteArray movies = RawClient::get(fixture.port(), QStringLiteral("/secure?command=movies"));
    QVERIFY2(movies.contains("\"name\": \"Test Movie\", \n \"status\": \"complete\""), movies.constData());
    QVERIFY(QFile::exists(sFolder + QStringLiteral("/complete.txt")));

    const QList<QByteArray> fromDisk = decodedFrames(sFolder + QStringLiteral("/stream.m3u8"));
    // 25 seconds at 5 frames per second. The fixed number matters: two failed decodes would both
    // give empty lists and compare equal.
    QCOMPARE(fromDisk.size(), 125);

    LogCapture log;
    const QList<QByteArray> played =
        decodedFrames(QStringLiteral("http://127.0.0.1:") + QString::number(fixture.port()) + QStringLiteral("/Test%20Movie/stream.m3u8"));
    QCOMPARE(played.size(), fromDisk.size());
    QCOMPARE(played, fromDisk);
    for (int i = 1; i <= 3; ++i) {
        const QString sSegment = QStringLiteral("stream-%1.ts").arg(i, 3, 10, QLatin1Char('0'));
        const qint64 iSize = QFileInfo(sFolder + QLatin1Char('/') + sSegment).size();
        QVERIFY2(log.contains(QStringLiteral("DEBUG: HTTP respond TS /Test%20Movie/") + sSegment + QLatin1Char(' ')
                              + QString::number(iSize) + QStringLiteral(" Bytes")),
                 qPrintable(log.text()));
    }
}

REELBEAM_TEST_MAIN(TstHlsPlay)
#include "tst_hlsplay.moc"
