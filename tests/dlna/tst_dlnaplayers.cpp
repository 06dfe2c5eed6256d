/*
 * Runs ffmpeg, mpv and VLC as separate processes against a running server and judges them by their
 * exit and their printed output. initTestCase makes a clip of known length, shares its folder, has
 * the server turn it into a movie and asks a UPnP control point for the addresses of both. The
 * ffmpeg and mpv tests read those two addresses, while the VLC test finds the server by itself
 * over a temporary network interface. play runs each of the players and collects its result.
 */
#include "dlna/dlnasettings.h"
#include "programundertest.h"
#include "rawclient.h"
#include "testenvironment.h"
#include "testuser.h"
#include "toolrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Python = QStringLiteral("/usr/bin/python3");
// The macro expands to a string literal, so the path is joined at compile time and does not depend
// on the working directory.
const QString ControlPoint = QStringLiteral(REELBEAM_SOURCE_DIR "/tests/dlna/controlpoint.py");
const QString TreeScript = QStringLiteral(REELBEAM_SOURCE_DIR "/tests/dlna/upnptree.lua");
// At 25 frames a second this makes 100 frames, and a start at 75% lies at 3 seconds. The expected
// values below are worked out from it.
constexpr int kClipSeconds = 4;

// A player run to its end within a bound: its exit code and everything it printed.
struct PlayerRun
{
    // False if the player had to be killed or did not start. Check it before the exit code, which
    // means nothing otherwise.
    bool bEnded = false;
    // Stays -1 for a player that crashed or was killed, so it can't pass for a success.
    int iExitCode = -1;
    QByteArray output;
};

// The caller owns the process and may set its environment and account beforehand, as the VLC test
// does; only the channel mode is set here.
PlayerRun play(QProcess &process, const QString &sProgram, const QStringList &arguments, int iTimeoutMs = 60000)
{
    PlayerRun result;
    // Joins standard error to standard output, because players split their messages between the
    // two and the tests search them as one text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(sProgram, arguments);
    result.bEnded = process.waitForFinished(iTimeoutMs);
    if (!result.bEnded) {
        process.kill();
        // Waits for the killed process to be gone, so that its exit status is settled and what it
        // printed up to then can be read for the failure message.
        process.waitForFinished();
    }
    result.iExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAll();
    return result;
}

} // namespace

// Real players on the media server's addresses: ffmpeg and mpv play a
// movie's download and a shared file to the end and seek in them, and
// VLC's UPnP discovery lists the server and its trees.
class TestDlnaPlayers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void ffmpegDecodesEveryFrame_data();
    void ffmpegDecodesEveryFrame();
    void mpvPlays_data();
    void mpvPlays();
    void vlcDiscoveryListsTheTrees();

private:
    static bool inTestNamespace();

    // Started in initTestCase and shared by the tests, so the movie has to be made only once.
    ProgramUnderTest m_program;
    QTemporaryDir m_videos;
    QString m_sClip;
    // The number of frames counted in the clip itself, against which both decoded addresses are
    // measured.
    int m_iClipFrames = 0;
    // This address and the next are taken from what the server tells a control point, not put
    // together here, so the players follow the same links a TV would.
    QString m_sMovieAddress;
    QString m_sFileAddress;
};

// The order matters: the clip must exist and be readable before the server shares it, and the
// movie must be complete before the tree is read for addresses.
void TestDlnaPlayers::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(QStringLiteral("ffmpeg")), "ffmpeg");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(QStringLiteral("ffprobe")), "ffprobe");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(QStringLiteral("mpv")), "mpv");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(QStringLiteral("cvlc")), "vlc");
    REQUIRE_COMPONENT(TestUser::available(), "the unprivileged test account (REELBEAM_TEST_USER)");
    QProcess gi;
    // Only tries to load the bindings, in a process of its own. Python exits with an error if one
    // of the versions is missing.
    gi.start(Python, {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('GUPnP', '1.6'); "
                                                           "gi.require_version('GUPnPAV', '1.0')")});
    REQUIRE_COMPONENT(gi.waitForFinished(30000) && gi.exitCode() == 0,
                      "python3-gi with gir1.2-gupnp-1.6 and gir1.2-gupnp-av-1.0");

    // A short H.264/AAC clip in the shared folder, which is also made into a movie.
    QVERIFY(m_videos.isValid());
    m_sClip = m_videos.filePath(QStringLiteral("clip.mp4"));
    // The noise compresses badly, which gives the short clip more bytes to seek in. A keyframe at
    // least every 25 frames means one a second, and faststart puts the index at the front, so a
    // reader need not jump to the end of the file before it can play.
    QVERIFY(ToolRun::run(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc=size=320x240:rate=25:duration=%1,noise=alls=60:allf=t").arg(kClipSeconds),
                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("sine=frequency=440:duration=%1").arg(kClipSeconds), QStringLiteral("-c:v"),
                          QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("25"), QStringLiteral("-pix_fmt"),
                          QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"),
                          QStringLiteral("-movflags"), QStringLiteral("+faststart"), m_sClip}));
    m_iClipFrames = ToolRun::videoFrames(m_sClip);
    // Makes sure of the 4 x 25 = 100 frames before other checks rely on that number.
    QCOMPARE(m_iClipFrames, kClipSeconds * 25);
    // A temporary folder is open to its owner only, so other accounts get read access here. The
    // capital X adds the right to enter folders without making the clip executable.
    QVERIFY(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), m_videos.path()}) == 0);

    // Set before the start, so that the server has the shared folder from the beginning.
    m_program.setSetting(QStringLiteral("dlnaFolders"), m_videos.path());
    QVERIFY(m_program.start());
    QVERIFY(m_program.waitUntilAnswering());
    const QByteArray created = RawClient::sendJson(
        m_program.port(), QStringLiteral("POST"), QStringLiteral("/api/movies"),
        QJsonDocument(QJsonObject{{QStringLiteral("file"), m_sClip}, {QStringLiteral("preset"), QStringLiteral("phone")}})
            .toJson(QJsonDocument::Compact));
    QCOMPARE(RawClient::status(created), 201);
    const QString sName = QJsonDocument::fromJson(RawClient::body(created)).object().value(QStringLiteral("name")).toString();
    // The request is answered before the conversion is done, so the state is polled for up to
    // three minutes.
    QTRY_COMPARE_WITH_TIMEOUT(m_program.apiMovie(sName).value(QStringLiteral("state")).toString(),
                              QStringLiteral("complete"), 180000);

    // The addresses a TV gets: the first res of the movie and of the shared file.
    QByteArray output;
    // Computed from the server's name and its root folder, it tells the control point which server
    // to ask.
    const QString sUdn = DlnaSettings::udnFor(QStringLiteral("program-test"), m_program.root());
    QVERIFY2(ToolRun::run(Python, {ControlPoint, QStringLiteral("lo"), QStringLiteral("127.0.0.1"), sUdn, QStringLiteral("tree")},
                          &output, 120000),
             m_program.output().right(3000).constData());
    // The report is the last line printed; anything the script wrote before it is skipped. Output
    // without valid JSON gives an empty report, and the check after the loop then fails.
    const QJsonObject report = QJsonDocument::fromJson(output.trimmed().split('\n').last()).object();
    for (const QJsonValue &item : report.value(QStringLiteral("items")).toArray()) {
        // An item without resources gives an empty address here, which matches neither case below.
        const QString sUri = item[QStringLiteral("res")].toArray().at(0)[QStringLiteral("uri")].toString();
        // The movie and the shared clip come from the same file, so they are told apart by their
        // addresses: one ends in the movie's download path, the other goes through the file API.
        if (sUri.endsWith(QLatin1String("/api/movies/%1/download").arg(sName)))
            m_sMovieAddress = sUri;
        else if (sUri.contains(QLatin1String("/api/file?")) && item[QStringLiteral("title")].toString() == QLatin1String("clip"))
            m_sFileAddress = sUri;
    }
    QVERIFY2(!m_sMovieAddress.isEmpty() && !m_sFileAddress.isEmpty(), output.constData());
}

void TestDlnaPlayers::cleanupTestCase()
{
    // The server stops while the shared folder still exists, as m_videos is deleted only with this
    // object.
    m_program.quit();
}

void TestDlnaPlayers::ffmpegDecodesEveryFrame_data()
{
    QTest::addColumn<bool>("movie");
    QTest::newRow("movie download") << true;
    QTest::newRow("shared file") << false;
}

void TestDlnaPlayers::ffmpegDecodesEveryFrame()
{
    QFETCH(bool, movie);
    // -xerror: any decoding or reading error ends the run with a failure.
    QProcess ffmpeg;
    // Decodes the video stream alone and prints one checksum line per frame to standard output, so
    // frames can be counted without storing a picture.
    const PlayerRun run = play(ffmpeg, QStringLiteral("ffmpeg"),
                               {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                QStringLiteral("-xerror"), QStringLiteral("-i"), movie ? m_sMovieAddress : m_sFileAddress,
                                QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-f"), QStringLiteral("framemd5"),
                                QStringLiteral("-")});
    QVERIFY2(run.bEnded && run.iExitCode == 0, run.output.right(2000).constData());
    // Frame lines begin with the stream's number, 0, while header lines begin with a hash sign.
    // The option makes the caret match at each line and not only at the start of the text.
    static const QRegularExpression frameLine(QStringLiteral("^0,"), QRegularExpression::MultilineOption);
    // Both addresses must give 100 frames: a download cut short has fewer, and so would a movie
    // that lost some in the conversion.
    QCOMPARE(int(QString::fromLatin1(run.output).count(frameLine)), m_iClipFrames);
}

void TestDlnaPlayers::mpvPlays_data()
{
    QTest::addColumn<bool>("movie");
    // Where mpv starts, as --start takes it; empty from the beginning.
    QTest::addColumn<QString>("start");
    QTest::newRow("movie download") << true << QString();
    QTest::newRow("movie download from 75%") << true << QStringLiteral("75%");
    QTest::newRow("shared file") << false << QString();
    QTest::newRow("shared file from 75%") << false << QStringLiteral("75%");
}

void TestDlnaPlayers::mpvPlays()
{
    // mpv plays to the end without a read error; started at 75% it seeks
    // into the file by a range request and plays from there.
    QFETCH(bool, movie);
    QFETCH(QString, start);
    // The null outputs need neither display nor sound card. The trace level makes FFmpeg log its
    // HTTP headers, which are read further down, and the equals sign in the message asks mpv for
    // plain seconds instead of a formatted time.
    QStringList arguments{QStringLiteral("--no-config"), QStringLiteral("--vo=null"), QStringLiteral("--ao=null"),
                          QStringLiteral("--msg-level=all=v,ffmpeg=trace"), QStringLiteral("--term-playing-msg=started at ${=time-pos}"),
                          movie ? m_sMovieAddress : m_sFileAddress};
    if (!start.isEmpty())
        arguments.prepend(QStringLiteral("--start=") + start);
    QProcess mpv;
    const PlayerRun run = play(mpv, QStringLiteral("mpv"), arguments);
    QVERIFY2(run.bEnded && run.iExitCode == 0, run.output.right(3000).constData());
    // A zero exit code also fits a player that was told to quit, so the reason mpv prints is
    // checked as well.
    QVERIFY2(run.output.contains("Exiting... (End of file)"), run.output.right(3000).constData());
    // A broken connection can look like the end of the file to a player, so its log is searched
    // for read errors too.
    static const QRegularExpression ioError(QStringLiteral("I/O error|Input/output error|Stream ends prematurely"),
                                            QRegularExpression::CaseInsensitiveOption);
    QVERIFY2(!ioError.match(QString::fromUtf8(run.output)).hasMatch(), run.output.right(3000).constData());

    static const QRegularExpression started(QStringLiteral("started at ([0-9.]+)"));
    const QRegularExpressionMatch match = started.match(QString::fromUtf8(run.output));
    QVERIFY2(match.hasMatch(), run.output.right(3000).constData());
    const double dStart = match.captured(1).toDouble();
    const double dExpected = start.isEmpty() ? 0.0 : kClipSeconds * 0.75;
    qInfo("mpv started at %.2f s of %d s", dStart, kClipSeconds);
    // Half a second either way: a start at 75% must fall between 2.5 and 3.5 seconds, one from the
    // beginning at no more than 0.5.
    QVERIFY2(dStart >= dExpected - 0.5 && dStart <= dExpected + 0.5, qPrintable(match.captured(0)));

    // Its requests, as FFmpeg's HTTP reader logs them: from the beginning
    // one read of the whole file; from 75% a second request by a range
    // that starts past the middle (the clip has a keyframe every second).
    static const QRegularExpression range(QStringLiteral("Range: bytes=(\\d+)-"));
    // Matches only an answer that starts at byte 0 and takes the full size after the slash. The
    // request pattern can't match this header, as it wants an equals sign after "bytes".
    static const QRegularExpression total(QStringLiteral("Content-Range: bytes 0-\\d+/(\\d+)"));
    QList<qint64> starts;
    QStringList startTexts;
    for (auto it = range.globalMatch(QString::fromUtf8(run.output)); it.hasNext();) {
        // Kept as text for the log line and as a number for the comparisons.
        startTexts.append(it.next().captured(1));
        starts.append(startTexts.last().toLongLong());
    }
    // Without a match the captured text is empty and the size becomes 0, which the check below
    // refuses.
    const qint64 iSize = total.match(QString::fromUtf8(run.output)).captured(1).toLongLong();
    qInfo("range requests from %s of %lld bytes", qPrintable(startTexts.join(',')), iSize);
    QVERIFY2(!starts.isEmpty() && starts.first() == 0 && iSize > 0, run.output.right(3000).constData());
    // Played from the beginning, a further request would mean that mpv had to reconnect or jump.
    // With a start at 75% the new offset is only held against half the size, since bytes are not
    // spread evenly over time.
    if (start.isEmpty())
        QCOMPARE(starts.size(), 1);
    else
        QVERIFY2(starts.size() == 2 && starts.last() > iSize / 2, run.output.right(3000).constData());
}

bool TestDlnaPlayers::inTestNamespace()
{
    // ip names the network namespace this process is in; outside one that
    // test.sh made, no interface is added.
    QByteArray name;
    // The command also succeeds in a process outside a named namespace and then prints no name, so
    // its output has to be checked and not just its success.
    return TestUser::isRoot()
        && ToolRun::run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("identify"),
                                               QString::number(QCoreApplication::applicationPid())},
                        &name, 10000)
        && name.trimmed().startsWith("reelbeam-test");
}

void TestDlnaPlayers::vlcDiscoveryListsTheTrees()
{
    // VLC's UPnP library takes no loopback interface, so the namespace gets
    // a veth pair for the time of this test; the server announces itself on
    // every interface that comes up.
    REQUIRE_COMPONENT(inTestNamespace(), "root in the test namespace (scripts/test.sh), for a veth pair");
    // Linux allows 15 characters for an interface name. The prefix, a process ID of up to 7 digits
    // and the peer's letter come to 11, and the ID keeps parallel runs apart.
    const QString sInterface = QStringLiteral("rbd%1").arg(QCoreApplication::applicationPid());
    const QString sPeer = sInterface + QLatin1Char('p');
    QVERIFY(ToolRun::run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("add"), sInterface, QStringLiteral("type"),
                                               QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), sPeer}));
    // Runs however the test ends, a failed check included. Deleting one end of a veth pair removes
    // the other with it.
    const auto removeInterface = qScopeGuard([&] { ToolRun::run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("del"), sInterface}); });
    QVERIFY(ToolRun::run(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("198.51.100.1/24"),
                                               QStringLiteral("dev"), sInterface}));
    // A veth link carries traffic only when both ends are up, so the peer is brought up too,
    // although it gets no IPv4 address.
    for (const QString &sName : {sPeer, sInterface})
        QVERIFY(ToolRun::run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), sName, QStringLiteral("up")}));
    // VLC's library binds the link's IPv6 address, which takes a moment to
    // leave its tentative state.
    const auto tentative = [&] {
        QByteArray listing;
        // An ip command that fails counts as still tentative, so the wait goes on instead of
        // passing on an empty listing.
        return !ToolRun::run(QStringLiteral("ip"), {QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("show"),
                                                   QStringLiteral("dev"), sInterface, QStringLiteral("tentative")}, &listing)
            || !listing.trimmed().isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!tentative(), 15000);

    // VLC runs as the test account; its interface script is found in the
    // lua folder below XDG_DATA_HOME.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QVERIFY(QDir(data.path()).mkpath(QStringLiteral("vlc/lua/intf")));
    QVERIFY(QFile::copy(TreeScript, data.filePath(QStringLiteral("vlc/lua/intf/upnptree.lua"))));
    QVERIFY(QDir(data.path()).mkpath(QStringLiteral("home")));
    // Comes after the script and folders are in place, so that they too belong to the account VLC
    // runs under.
    QVERIFY(TestUser::giveTo(data.path()));
    QProcess vlc;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Home, settings and cache all lie in the temporary folder, so VLC finds no settings of the
    // real user and leaves nothing behind.
    environment.insert(QStringLiteral("HOME"), data.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), data.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), data.filePath(QStringLiteral("home")));
    vlc.setProcessEnvironment(environment);
    TestUser::applyTo(vlc);
    // The server name passed to the script must equal the one in the "found" line checked below,
    // and the last option ties VLC's multicast to the new interface.
    const PlayerRun run = play(vlc, QStringLiteral("cvlc"),
                               {QStringLiteral("--no-video"), QStringLiteral("--no-audio"), QStringLiteral("-I"),
                                QStringLiteral("luaintf"), QStringLiteral("--lua-intf"), QStringLiteral("upnptree"),
                                QStringLiteral("--lua-config"), QStringLiteral("upnptree={server='Reelbeam on program-test'}"),
                                QStringLiteral("--miface=") + sInterface},
                               55000);
    // Opened, the server shows its two trees; VLC goes on into the first
    // (Movies) and lists the movie there.
    QVERIFY2(run.bEnded, run.output.right(3000).constData());
    const QStringList lines = QString::fromUtf8(run.output).split(QLatin1Char('\n'));
    // Whole lines are compared, with a tab between depth and title: the two trees stand at depth 1
    // and the clip at depth 2. The exit code is not looked at, only that VLC ended by itself.
    for (const QString &sLine : {QStringLiteral("found\tReelbeam on program-test"), QStringLiteral("1\tMovies"),
                                 QStringLiteral("1\tFolders"), QStringLiteral("2\tclip")})
        QVERIFY2(lines.contains(sLine), run.output.right(3000).constData());
}

QTEST_GUILESS_MAIN(TestDlnaPlayers)
#include "tst_dlnaplayers.moc"
