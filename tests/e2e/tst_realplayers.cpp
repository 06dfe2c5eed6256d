#include "programundertest.h"
#include "rawclient.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "testuser.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>


namespace {

constexpr int kClipSeconds = 20;
constexpr int kClipFrames = kClipSeconds * 25;
constexpr int kPlayerTimeoutMs = 300000;

// Runs a helper program to its end; false when it failed.
bool run(const QString &sProgram, const QStringList &arguments, QByteArray *pOutput = nullptr, QByteArray *pErrors = nullptr)
{
    QProcess process;
    process.start(sProgram, arguments);
    const bool bFinished = process.waitForFinished(kPlayerTimeoutMs);
    if (!bFinished) {
        process.kill();
        process.waitForFinished();
    }
    if (pOutput)
        *pOutput = process.readAllStandardOutput();
    if (pErrors)
        *pErrors = process.readAllStandardError();
    if (!bFinished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(sProgram), process.readAllStandardError().right(2000).constData());
        return false;
    }
    return true;
}

// The number of frames in an ffmpeg framemd5 listing.
int frameCount(const QByteArray &listing)
{
    int iFrames = 0;
    for (const QByteArray &line : listing.split('\n'))
        iFrames += !line.isEmpty() && !line.startsWith('#') ? 1 : 0;
    return iFrames;
}

// How many video frames ffmpeg decodes from a file or a URL, or -1.
int decodedFrames(const QString &sInput)
{
    QByteArray listing;
    if (!run("ffmpeg", {"-nostdin", "-v", "error", "-i", sInput, "-map", "0:v", "-f", "framemd5", "-"}, &listing))
        return -1;
    return frameCount(listing);
}

} // namespace

// Real players, ffmpeg and mpv, playing through the real program while the
// real VLC transcodes, run as the unprivileged test account.
class TestRealPlayers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void ffmpegPlaysSlowTranscodeFromTheStart();
    void mpvPlaysCompleteMovie();

private:
    QByteArray command(const QString &sTarget);
    QByteArray create(const QString &sFile);

    ProgramUnderTest m_program;
};

void TestRealPlayers::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("vlc"), "vlc");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    REQUIRE_COMPONENT(TestUser::available(), "the unprivileged test account (REELBEAM_TEST_USER)");
    m_program.setSetting("maxTranscodes", "2");
    QVERIFY(QDir().mkpath(m_program.home() + "/.Brindlewick/Reelbeam"));
    QVERIFY(m_program.start({"--verbose"}));
    QVERIFY2(m_program.waitUntilAnswering(), m_program.output().right(3000).constData());
}

void TestRealPlayers::cleanupTestCase()
{
    if (m_program.process().state() != QProcess::NotRunning && !m_program.quit())
        m_program.process().kill();
}

QByteArray TestRealPlayers::command(const QString &sTarget)
{
    return RawClient::body(RawClient::get(m_program.port(), sTarget, 60000));
}

QByteArray TestRealPlayers::create(const QString &sFile)
{
    return command("/secure?command=create&file=" + QString::fromLatin1(QUrl::toPercentEncoding(sFile))
                   + "&sout=" + QString::fromLatin1(QUrl::toPercentEncoding(TestFiles::clientChain())));
}


void TestRealPlayers::ffmpegPlaysSlowTranscodeFromTheStart()
{
    // Guards play while it runs: a player that starts right after create
    // gets every frame, never an empty or unfinished segment, and a segment
    // that VLC has not finished is answered with a 404 of length 0.
    // The input is a 720p clip, which VLC decodes and scales down, so that
    // the player's first request comes before VLC has finished a segment.
    // (Create takes only a regular file: a FIFO fed at half speed would
    // have slowed it further, but VLC never reads one now.)
    const QString sFile = m_program.workFolder() + "/slow.ts";
    QProcess maker;
    maker.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                           QStringLiteral("testsrc=size=1280x720:rate=25:duration=%1").arg(kClipSeconds), "-c:v", "mpeg4",
                           "-q:v", "5", "-f", "mpegts", sFile});
    QVERIFY(maker.waitForFinished(120000));
    QCOMPARE(maker.exitCode(), 0);
    QVERIFY(TestUser::giveTo(sFile));

    QCOMPARE(create(sFile), QByteArray("{\"result\":\"encoding started\"}"));
    QProcess player;
    player.start("ffmpeg", {"-nostdin", "-v", "warning", "-i", QStringLiteral("http://127.0.0.1:%1/slow/stream.m3u8").arg(m_program.port()),
                            "-map", "0:v", "-f", "framemd5", "-"});
    QVERIFY(player.waitForStarted());

    // While VLC writes the next segment, that segment is not served.
    QTRY_VERIFY_WITH_TIMEOUT(m_program.apiMovie("slow").value("segments").toInt() >= 1, 120000);
    const int iListed = m_program.apiMovie("slow").value("segments").toInt();
    if (m_program.apiMovie("slow").value("state").toString() == "transcoding") {
        const QString sNext = QStringLiteral("/slow/stream-%1.ts").arg(iListed + 1, 3, 10, QLatin1Char('0'));
        const RawClient::Result result = RawClient::exchange(m_program.port(), "GET " + sNext.toLatin1() + " HTTP/1.1\r\n\r\n");
        QVERIFY(result.closed);
        QCOMPARE(RawClient::headerWithoutDate(result.data), RawClient::missingHeader());
        QCOMPARE(RawClient::body(result.data), QByteArray());
    } else {
        qWarning("the transcode ended before its second segment: no unfinished segment to ask for");
    }

    QVERIFY(player.waitForFinished(kPlayerTimeoutMs));
    const QByteArray errors = player.readAllStandardError();
    QVERIFY2(player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0, errors.right(3000).constData());
    const int iPlayed = frameCount(player.readAllStandardOutput());
    QTRY_COMPARE_WITH_TIMEOUT(m_program.apiMovie("slow").value("state").toString(), QStringLiteral("complete"), 60000);
    const int iWritten = decodedFrames(m_program.root() + "/slow/stream.m3u8");
    qInfo("clip %d frames, VLC wrote %d, the player decoded %d", kClipFrames, iWritten, iPlayed);
    QVERIFY2(!errors.contains("Failed to open segment"), errors.right(3000).constData());
    // The player gets every frame that VLC wrote, from the first segment on;
    // VLC itself may leave out a few of the clip's frames at its ends.
    QCOMPARE(iPlayed, iWritten);
    QVERIFY2(iWritten >= kClipFrames - 25, qPrintable(QString::number(iWritten)));

    // The player's first request came before VLC had finished a segment: it
    // was held until there was one, instead of answered with an empty
    // playlist.
    const QString sLog = m_program.log();
    QVERIFY(sLog.contains(":INFO : PLAYLIST waits for the first segment of slow\n"));
    // No segment went out empty: every one sent had bytes.
    static const QRegularExpression sent(QStringLiteral("HTTP respond TS /slow/stream-\\d+\\.ts (-?\\d+) Bytes"));
    int iSent = 0;
    for (auto it = sent.globalMatch(sLog); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QVERIFY2(match.captured(1).toLongLong() > 0, qPrintable(match.captured(0)));
        ++iSent;
    }
    QVERIFY(iSent >= 2);
    command("/secure?command=delete&name=slow");
}

void TestRealPlayers::mpvPlaysCompleteMovie()
{
    // Guards the framing that FFmpeg-based players read strictly: mpv plays a
    // complete movie without a stream that ends before its announced length
    // and without I/O errors.
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("mpv"), "mpv");
    const QString sFile = m_program.workFolder() + "/complete movie.mp4";
    QVERIFY(run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=12",
                           "-f", "lavfi", "-i", "sine=frequency=440:duration=12", "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac",
                           "-shortest", sFile}));
    QVERIFY(TestUser::giveTo(sFile));
    QCOMPARE(create(sFile), QByteArray("{\"result\":\"encoding started\"}"));
    QTRY_COMPARE_WITH_TIMEOUT(m_program.apiMovie("complete movie").value("state").toString(), QStringLiteral("complete"), 180000);

    QByteArray output;
    QByteArray errors;
    const QString sUrl = QStringLiteral("http://127.0.0.1:%1/complete%20movie/stream.m3u8").arg(m_program.port());
    const bool bPlayed = run("mpv", {"--no-config", "--vo=null", "--ao=null", "--msg-level=all=v", sUrl}, &output, &errors);
    const QByteArray all = output + errors;
    QVERIFY2(bPlayed, all.right(3000).constData());
    QVERIFY2(all.contains("Exiting... (End of file)"), all.right(3000).constData());
    QVERIFY2(!all.contains("Stream ends prematurely"), all.right(3000).constData());
    static const QRegularExpression ioError(QStringLiteral("I/O error|Input/output error"), QRegularExpression::CaseInsensitiveOption);
    QVERIFY2(!ioError.match(QString::fromUtf8(all)).hasMatch(), all.right(3000).constData());
    command("/secure?command=delete&name=complete%20movie");
}

REELBEAM_TEST_MAIN(TestRealPlayers)
#include "tst_realplayers.moc"
