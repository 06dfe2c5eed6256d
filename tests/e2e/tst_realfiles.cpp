#include "programundertest.h"
#include "rawclient.h"
#include "testenvironment.h"
#include "testuser.h"
#include "toolrun.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace {

// The inputs, as ffmpeg makes them in initTestCase(): name, what a player
// shows (width over height), frame rate.
struct Input
{
    QString sName;
    QStringList arguments;
    double dAspect;
    int iFps;
};

QStringList lavfi(const QString &sVideo, const QString &sAudio)
{
    return {"-f", "lavfi", "-i", sVideo, "-f", "lavfi", "-i", sAudio};
}

// ffprobe's entries of a file as lines of comma-separated fields.
QList<QByteArrayList> probeLines(const QStringList &arguments)
{
    QByteArray out;
    QList<QByteArrayList> lines;
    if (!ToolRun::run("ffprobe", QStringList{"-v", "error"} + arguments + QStringList{"-of", "csv=p=0"}, &out))
        return lines;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed().split(','));
    }
    return lines;
}

// The first presentation time of a segment's video and audio; NaN for a
// stream it does not have.
void firstTimes(const QString &sFile, double *pVideo, double *pAudio)
{
    *pVideo = std::nan("");
    *pAudio = std::nan("");
    for (const QByteArrayList &fields : probeLines({"-show_entries", "packet=codec_type,pts_time", sFile})) {
        double *pTime = fields.value(0) == "video" ? pVideo : fields.value(0) == "audio" ? pAudio : nullptr;
        bool bOk = false;
        const double dTime = fields.value(1).toDouble(&bOk);
        if (pTime && bOk && (std::isnan(*pTime) || dTime < *pTime))
            *pTime = dTime;
    }
}

// The plan's segment lengths, from the movie's whole.m3u8.
QList<double> planned(const QString &sFolder)
{
    QFile file(sFolder + "/whole.m3u8");
    QList<double> durations;
    if (!file.open(QIODevice::ReadOnly))
        return durations;
    static const QRegularExpression entry(QStringLiteral("^#EXTINF:([0-9.]+),"), QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator it = entry.globalMatch(QString::fromUtf8(file.readAll()));
    while (it.hasNext())
        durations.append(it.next().captured(1).toDouble());
    return durations;
}

// How many frames of the movie ffmpeg's idet filter finds interlaced (top
// or bottom field first); -1 when it cannot tell.
int combedFrames(const QString &sPlaylist)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", {"-nostdin", "-hide_banner", "-v", "info", "-i", sPlaylist, "-map", "0:v:0", "-vf", "idet",
                            "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return -1;
    static const QRegularExpression multi(QStringLiteral("Multi frame detection: TFF: *(\\d+) BFF: *(\\d+)"));
    const QRegularExpressionMatch match = multi.match(QString::fromUtf8(ffmpeg.readAll()));
    return match.hasMatch() ? match.captured(1).toInt() + match.captured(2).toInt() : -1;
}

} // namespace

// Real files of the kinds that go wrong, made by ffmpeg, each made into a
// web movie through the list's first preset and Original by the program
// with the real ffmpeg, and checked as a player meets them: the shape of
// the picture, whole frames, every frame once, a plan as long as what can be
// played, sound from the first picture on, and each segment's first
// picture where the plan puts it.
class TestRealFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void moviesShowTheirFiles_data();
    void moviesShowTheirFiles();
    void notAVideoIsRefused();

private:
    RawClient::Result create(const QString &sFile, const QString &sPreset);

    ProgramUnderTest m_program;
    QString m_sVideos;
    QHash<QString, Input> m_inputs;
    // The frames each input's video decodes to.
    QHash<QString, int> m_frames;
};

void TestRealFiles::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffprobe"), "ffprobe");
    REQUIRE_COMPONENT(TestUser::available(), "the unprivileged test account (REELBEAM_TEST_USER)");
    m_sVideos = m_program.workFolder() + "/videos";
    QVERIFY(QDir().mkpath(m_sVideos));
    const QString sTone = "sine=frequency=440:sample_rate=48000:duration=%1";
    const QStringList aac = {"-c:a", "aac", "-shortest"};
    const QStringList x264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    const QList<Input> inputs = {
        // A phone's portrait video: stored landscape, turned by its display
        // matrix (made below).
        {"portrait.mp4", lavfi("testsrc=size=1920x1080:rate=25:duration=4", sTone.arg(4)) + x264 + aac, 9.0 / 16, 25},
        // 576i: two fields of different moments in each frame, top first,
        // pixels 16:15 wide (4:3 shown).
        {"interlaced.mp4",
         lavfi("testsrc=size=720x576:rate=50:duration=4", sTone.arg(4))
             + QStringList{"-vf", "tinterlace=mode=interleave_top,setfield=tff,setsar=16/15", "-flags", "+ilme+ildct",
                           "-top", "1"}
             + x264 + aac,
         4.0 / 3, 25},
        // Cut at half its bytes below: the index at the front claims all 12 s.
        {"cut.mp4",
         lavfi("testsrc=size=640x360:rate=25:duration=12", sTone.arg(12)) + x264
             + QStringList{"-g", "25", "-movflags", "+faststart"} + aac,
         16.0 / 9, 25},
        // A broadcast's TS whose sound starts 1.5 s after its picture.
        {"late sound.ts",
         QStringList{"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=5", "-itsoffset", "1.5", "-f", "lavfi",
                     "-i", sTone.arg(3.5), "-map", "0:v", "-map", "1:a"}
             + x264 + QStringList{"-g", "25", "-c:a", "aac"},
         16.0 / 9, 25},
        {"hevc50.mp4",
         lavfi("testsrc=size=640x360:rate=50:duration=4", sTone.arg(4))
             + QStringList{"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
                           "log-level=error"}
             + aac,
         16.0 / 9, 50},
    };
    for (const Input &input : inputs) {
        const QString sPath = m_sVideos + "/" + input.sName;
        const QString sMade = input.sName == "portrait.mp4" || input.sName == "cut.mp4" ? sPath + ".whole.mp4" : sPath;
        QVERIFY(ToolRun::run("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + input.arguments + QStringList{sMade}));
        m_inputs.insert(input.sName, input);
    }
    // The display matrix, as a phone writes it.
    QVERIFY(ToolRun::run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", m_sVideos + "/portrait.mp4.whole.mp4", "-c",
                                    "copy", "-metadata:s:v:0", "rotate=90", m_sVideos + "/portrait.mp4"}));
    QVERIFY(probeLines({"-show_entries", "stream_side_data=rotation", m_sVideos + "/portrait.mp4"})
                .value(0).value(0).toInt() % 180 != 0);
    QFile whole(m_sVideos + "/cut.mp4.whole.mp4");
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QVERIFY(bytes.indexOf("moov") < bytes.indexOf("mdat"));
    QFile cut(m_sVideos + "/cut.mp4");
    QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write(bytes.left(bytes.size() / 2)) == bytes.size() / 2);
    cut.close();
    for (const QString &sName : m_inputs.keys()) {
        QFile::remove(m_sVideos + "/" + sName + ".whole.mp4");
        m_frames.insert(sName, ToolRun::videoFrames(m_sVideos + "/" + sName));
        QVERIFY2(m_frames.value(sName) > 0, qPrintable(sName));
    }
    QVERIFY2(m_frames.value("cut.mp4") < 12 * 25 * 3 / 4, "the cut file still holds most of its frames");
    // idet finds the fields of the interlaced input, and nothing else.
    QVERIFY(combedFrames(m_sVideos + "/interlaced.mp4") >= m_frames.value("interlaced.mp4") * 9 / 10);
    QCOMPARE(combedFrames(m_sVideos + "/hevc50.mp4"), 0);
    QVERIFY(m_program.start({"--verbose"}));
    QVERIFY2(m_program.waitUntilAnswering(), m_program.output().right(4000).constData());
}

void TestRealFiles::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning("server output:\n%s", m_program.output().right(30000).constData());
}

void TestRealFiles::cleanupTestCase()
{
    if (m_program.process().state() != QProcess::NotRunning && !m_program.quit())
        m_program.process().kill();
}

RawClient::Result TestRealFiles::create(const QString &sFile, const QString &sPreset)
{
    const QByteArray body = QJsonDocument(QJsonObject{{"file", sFile}, {"preset", sPreset}}).toJson(QJsonDocument::Compact);
    return RawClient::exchange(m_program.port(),
                               "POST /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                               "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
                               60000);
}

void TestRealFiles::moviesShowTheirFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("preset");
    // Whether the movie copies the input's streams.
    QTest::addColumn<bool>("copies");
    const QStringList files = {"portrait.mp4", "interlaced.mp4", "cut.mp4", "late sound.ts", "hevc50.mp4"};
    for (const QString &sFile : files) {
        QTest::addRow("%s, phone", qPrintable(sFile)) << sFile << "phone" << false;
        // Original copies only what a browser shows as it is.
        QTest::addRow("%s, original", qPrintable(sFile)) << sFile << "original" << (sFile == "cut.mp4");
    }
}

void TestRealFiles::moviesShowTheirFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, preset);
    QFETCH(bool, copies);
    const Input input = m_inputs.value(file);
    const int iFrames = m_frames.value(file);
    const double dFrame = 1.0 / input.iFps;

    const RawClient::Result created = create(m_sVideos + "/" + file, preset);
    QCOMPARE(RawClient::headerLines(created.data).value(0), QByteArray("HTTP/1.1 201 Created"));
    const QString sName = QJsonDocument::fromJson(RawClient::body(created.data)).object().value("name").toString();
    QVERIFY(!sName.isEmpty());
    const QString sFolder = m_program.root() + "/" + sName;
    QJsonObject movie;
    QTRY_VERIFY_WITH_TIMEOUT((movie = m_program.apiMovie(sName)).value("state") == "complete"
                                 || movie.value("state") == "failed",
                             120000);
    QCOMPARE(movie.value("state").toString(), QStringLiteral("complete"));
    QCOMPARE(movie.value("copies").toBool(), copies);

    // The plan covers what the input can play, and every frame of it once.
    const QList<double> plan = planned(sFolder);
    QVERIFY(!plan.isEmpty());
    double dPlanned = 0;
    for (const double dSeconds : plan)
        dPlanned += dSeconds;
    QVERIFY2(std::abs(dPlanned - iFrames * dFrame) <= dFrame + 0.002,
             qPrintable(QStringLiteral("planned %1 s, %2 frames").arg(dPlanned).arg(iFrames)));
    if (file == "cut.mp4") {
        // The log says why the movie is shorter than its file claims.
        const QString sWhy = QStringLiteral("%1/%2 is damaged or cut short: %3 s of 12.000 s can be played")
                                 .arg(m_sVideos, file, QString::number(dPlanned, 'f', 3));
        QTRY_VERIFY2_WITH_TIMEOUT(m_program.output().contains(sWhy.toUtf8()), qPrintable(sWhy), 10000);
    }
    const QString sPlaylist = sFolder + "/whole.m3u8";
    QCOMPARE(ToolRun::videoFrames(sPlaylist), iFrames);

    // Shown the right way up and at its shape, in whole frames.
    const QByteArrayList picture =
        probeLines({"-select_streams", "v:0", "-show_entries", "stream=width,height,sample_aspect_ratio",
                    sFolder + "/stream-001.ts"})
            .value(0);
    const QByteArrayList sar = picture.value(2).split(':');
    const double dShown = picture.value(0).toDouble() * qMax(1.0, sar.value(0).toDouble())
        / (picture.value(1).toDouble() * qMax(1.0, sar.value(1).toDouble()));
    QVERIFY2(std::abs(dShown - input.dAspect) < 0.02, picture.join(' ').constData());
    // The master playlist tells the player the size it gets.
    QFile master(sFolder + "/master.m3u8");
    QVERIFY(master.open(QIODevice::ReadOnly));
    QVERIFY2(master.readAll().contains(",RESOLUTION=" + picture.value(0) + "x" + picture.value(1)),
             picture.join(' ').constData());
    const int iCombed = combedFrames(sPlaylist);
    QVERIFY2(iCombed >= 0 && iCombed <= iFrames / 10, qPrintable(QStringLiteral("%1 frames combed").arg(iCombed)));

    // Each segment's first picture is where the plan puts it, and the first
    // one's sound starts with it. (A copy keeps the file's times, which the
    // TS muxer moves on by what comes before its first picture: its
    // segments are where the plan puts them from the first one's start.)
    double dStart = 0;
    double dOrigin = 0;
    for (int i = 0; i < plan.size(); ++i) {
        const QString sSegment = QStringLiteral("%1/stream-%2.ts").arg(sFolder).arg(i + 1, 3, 10, QLatin1Char('0'));
        double dVideo = 0;
        double dAudio = 0;
        firstTimes(sSegment, &dVideo, &dAudio);
        if (i == 0 && copies) {
            QVERIFY2(dVideo >= 0 && dVideo < 0.1, qPrintable(QStringLiteral("first picture at %1").arg(dVideo)));
            dOrigin = dVideo;
        }
        dVideo -= dOrigin;
        dAudio -= dOrigin;
        QVERIFY2(std::abs(dVideo - dStart) <= 0.0015,
                 qPrintable(QStringLiteral("segment %1: picture at %2, planned %3").arg(i).arg(dVideo).arg(dStart)));
        if (i == 0)
            QVERIFY2(std::abs(dAudio - dVideo) < dFrame, qPrintable(QStringLiteral("sound at %1").arg(dAudio)));
        dStart += plan.at(i);
    }

    const QByteArray removed = RawClient::exchange(m_program.port(),
        "DELETE /api/movies/" + QUrl::toPercentEncoding(sName) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Type: application/json\r\nContent-Length: 0\r\n\r\n",
        60000).data;
    QVERIFY2(RawClient::headerLines(removed).value(0).startsWith("HTTP/1.1 2"), removed.constData());
}

// A file that only looks like a video by its name: refused as /api/media
// refuses it, and no movie folder is left.
void TestRealFiles::notAVideoIsRefused()
{
    const QString sFile = m_sVideos + "/notes.mp4";
    QFile text(sFile);
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write(QByteArray("Just some notes, no picture.\n").repeated(200)) > 0);
    text.close();
    const QStringList before = QDir(m_program.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const RawClient::Result created = create(sFile, "phone");
    QCOMPARE(RawClient::headerLines(created.data).value(0), QByteArray("HTTP/1.1 415 Unsupported Media Type"));
    QCOMPARE(QJsonDocument::fromJson(RawClient::body(created.data)).object().value("errorMessage").toString(),
             QStringLiteral("Not a video file"));
    QCOMPARE(QDir(m_program.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
}

REELBEAM_TEST_MAIN(TestRealFiles)
#include "tst_realfiles.moc"
