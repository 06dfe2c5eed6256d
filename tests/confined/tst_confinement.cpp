#include "logcapture.h"
#include "processtable.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "testuser.h"
#include "confined/landlockruleset.h"
#include "transcode/vlcencoder.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

namespace {

const QString kUnavailableLine = QStringLiteral("INFO : ENCODER Landlock is not available: transcodes run unconfined");

const QString kChain = TestFiles::clientChain();

// What the probing stand-in tries; each attempt reports "NAME ok" or
// "NAME denied". M is the movie folder, O a folder beside it that holds the
// files "existing" and "victim", P a listening TCP port.
const QStringList kProbes = {"inside", "create", "append", "truncate", "mkdir", "remove", "symlink",
                             "connect", "bind"};
const QByteArray kProbeScript = R"(
probe() { if (eval "$2") 2> /dev/null; then echo "$1 ok"; else echo "$1 denied"; fi >> "$M/report"; }
probe inside 'echo a > "$M/a" && echo b >> "$M/a" && mv "$M/a" "$M/b" && mkdir "$M/d" && rm "$M/b" && rmdir "$M/d"'
probe create 'echo x > "$O/created"'
probe append 'echo x >> "$O/existing"'
probe truncate 'perl -e "truncate(\$ARGV[0], 0) or exit 1" "$O/existing"'
probe mkdir 'mkdir "$O/folder"'
probe remove 'rm "$O/victim"'
probe symlink 'ln -s /etc/passwd "$O/link"'
probe connect 'exec 3<> "/dev/tcp/127.0.0.1/$P"'
probe bind 'perl -MIO::Socket::INET -e "IO::Socket::INET->new(LocalAddr => q(127.0.0.1:0), Listen => 1) or exit 1"'
)";

QByteArray shellWord(const QString &sText)
{
    return VLCEncoder::shellWord(sText).toUtf8();
}

QStringList entries(const QString &sFolder)
{
    return QDir(sFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                   QDir::Name);
}

// A test movie from ffmpeg's own sources: a test picture and a tone.
bool makeMovie(const QString &sPath, int iSeconds)
{
    const QString sDuration = QString::number(iSeconds);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=320x240:rate=25:duration=" + sDuration, "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=" + sDuration, "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac",
                            "-shortest", sPath});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

} // namespace

// The encoder's confinement, proven with stand-ins for VLC that try to
// escape, and with the real VLC run as the unprivileged test account; and
// the encoder's start and stop.
class TestConfinement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void standInIsConfined_data();
    void standInIsConfined();
    void unavailableReportedOnce();
    void startFailsWithoutScript_data();
    void startFailsWithoutScript();
    void stopEndsTranscode();

    void vlcWritesOnlyIntoMovieFolder_data();
    void vlcWritesOnlyIntoMovieFolder();

private:
    // Writes the stand-in "vlc" that is first on PATH.
    void setStandIn(const QByteArray &body);
    // Runs the stand-in through a new encoder, confined with Landlock ABI
    // iAbi (-1: the kernel's), until it has ended. Adds what was logged to
    // pLog, and counts the reports of a missing Landlock.
    void encode(const QString &sFolder, int iAbi, QStringList *pLog = nullptr);

    QTemporaryDir m_bin;
    QByteArray m_path;
    // How often encode() saw a missing Landlock reported, in this process.
    int m_iUnavailableReports = 0;
};

void TestConfinement::initTestCase()
{
    QVERIFY(m_bin.isValid());
    m_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
}

void TestConfinement::setStandIn(const QByteArray &body)
{
    QVERIFY(TestFiles::write(m_bin.filePath("vlc"), "#!/bin/bash\n" + body));
    QVERIFY(QFile::setPermissions(m_bin.filePath("vlc"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestConfinement::encode(const QString &sFolder, int iAbi, QStringList *pLog)
{
    LogCapture log;
    QPointer<VLCEncoder> encoder = new VLCEncoder(nullptr, TranscodeSettings::DefaultProcessTimeoutMs,
                                                  TranscodeSettings::DefaultShutdownGraceMs, iAbi);
    QVERIFY(encoder->startEncoding("/videos/clip.avi", sFolder, ""));
    QTRY_VERIFY_WITH_TIMEOUT(encoder.isNull(), 30000);
    const QStringList lines = log.lines();
    m_iUnavailableReports += lines.count(kUnavailableLine);
    if (pLog)
        *pLog << lines;
}

void TestConfinement::standInIsConfined_data()
{
    // abi: the ABI the encoder is made to see, -1 for the kernel's own.
    QTest::addColumn<int>("abi");
    QTest::addColumn<QStringList>("allowed");
    QTest::addRow("kernel's ABI") << -1 << QStringList{"inside"};
    QTest::addRow("ABI 3, no network rights") << 3 << QStringList{"inside", "connect", "bind"};
    QTest::addRow("ABI 1, no truncate right") << 1 << QStringList{"inside", "truncate", "connect", "bind"};
    QTest::addRow("no Landlock") << 0 << kProbes;
}

void TestConfinement::standInIsConfined()
{
    // Guards that the shell and what it runs write only into the movie folder and use no TCP, on every ABI.
    QFETCH(int, abi);
    QFETCH(QStringList, allowed);
    REQUIRE_COMPONENT(abi == 0 || LandlockRuleset::abiVersion() >= 4, "Landlock ABI 4 or newer");
    QTemporaryDir movie;
    QTemporaryDir outside;
    QVERIFY(TestFiles::write(outside.filePath("existing"), "original\n"));
    QVERIFY(TestFiles::write(outside.filePath("victim"), "victim\n"));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    setStandIn("M=" + shellWord(movie.path()) + "\nO=" + shellWord(outside.path())
               + "\nP=" + QByteArray::number(server.serverPort()) + kProbeScript);

    encode(movie.path(), abi);

    QStringList expected;
    for (const QString &sProbe : kProbes)
        expected << sProbe + (allowed.contains(sProbe) ? " ok" : " denied");
    QCOMPARE(QString::fromUtf8(TestFiles::read(movie.filePath("report"))).split('\n', Qt::SkipEmptyParts), expected);
    if (!allowed.contains("create")) {
        QCOMPARE(entries(outside.path()), (QStringList{"existing", "victim"}));
        QCOMPARE(TestFiles::read(outside.filePath("existing")), allowed.contains("truncate") ? "" : "original\n");
    }
}

void TestConfinement::unavailableReportedOnce()
{
    // Guards that a kernel without Landlock is reported once per process, and transcodes still run.
    // Other tests may have run unconfined transcodes before: the count is the process's.
    QTemporaryDir movie;
    setStandIn("echo ran >> " + shellWord(movie.filePath("ran")) + "\n");
    QStringList log;
    encode(movie.path(), 0, &log);
    encode(movie.path(), 0, &log);
    QCOMPARE(TestFiles::read(movie.filePath("ran")), "ran\nran\n");
    QCOMPARE(m_iUnavailableReports, 1);
    QCOMPARE(log.filter("finished withc code 0").size(), 2);
}

void TestConfinement::startFailsWithoutScript_data()
{
    QTest::addColumn<bool>("folderExists");
    QTest::addRow("movie folder gone") << false;
    QTest::addRow("a folder named encode.sh") << true;
}

void TestConfinement::startFailsWithoutScript()
{
    // Guards that a script that cannot be written is reported and runs nothing.
    QFETCH(bool, folderExists);
    setStandIn("touch " + shellWord(m_bin.filePath("ran")) + "\n");
    QTemporaryDir parent;
    const QString sFolder = parent.filePath("movie");
    if (folderExists)
        QVERIFY(QDir().mkpath(sFolder + "/encode.sh"));
    LogCapture log;

    QPointer<VLCEncoder> encoder = new VLCEncoder();
    QVERIFY(!encoder->startEncoding("/videos/clip.avi", sFolder, ""));
    QCOMPARE(encoder->destinationFolder(), sFolder);
    QTest::qWait(200);
    QVERIFY2(!encoder.isNull(), "the owner deletes an encoder that did not start");
    delete encoder;

    QVERIFY(!QFile::exists(m_bin.filePath("ran")));
    const QStringList errors = log.lines().filter("ERROR: ");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith("ERROR: ENCODER could not write script " + sFolder + "/encode.sh: "),
             qPrintable(errors.first()));
    QVERIFY(log.lines().filter("ENCODER launch script").isEmpty());
}

void TestConfinement::stopEndsTranscode()
{
    // Guards that stop() ends the shell and a VLC that ignores SIGTERM, logs it, and the encoder goes away afterwards.
    QTemporaryDir movie;
    // The pids go into the movie folder, the one place the stand-in may write.
    setStandIn("trap '' TERM\necho $$ $PPID > " + shellWord(movie.filePath("pids")) + "\nexec sleep 600\n");
    LogCapture log;

    QPointer<VLCEncoder> encoder = new VLCEncoder(nullptr, 500);
    QVERIFY(encoder->startEncoding("/videos/clip.avi", movie.path(), ""));
    QCOMPARE(encoder->destinationFolder(), movie.path());
    QTRY_VERIFY(TestFiles::read(movie.filePath("pids")).endsWith('\n'));
    const QList<QByteArray> pids = TestFiles::read(movie.filePath("pids")).trimmed().split(' ');
    QCOMPARE(pids.size(), 2);
    QSignalSpy ended(encoder.data(), &VLCEncoder::sigEnded);
    QSignalSpy done(encoder.data(), &VLCEncoder::sigEncodingDone);

    encoder->stop();
    QVERIFY(log.contains("INFO : ENCODER stopped for " + movie.path()));
    QVERIFY(ended.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
    QCOMPARE(ended.first().first().toString(), movie.path());
    QCOMPARE(done.size(), 1);
    for (const QByteArray &pid : pids)
        QVERIFY2(!ProcessTable::alive(pid.toLongLong()), pid.constData());
    QVERIFY(log.contains("ERROR: ENCODER killing what is left of the transcode for " + movie.path() + " after 500 ms"));
    QTRY_VERIFY(encoder.isNull());
}

void TestConfinement::vlcWritesOnlyIntoMovieFolder_data()
{
    // <out> stands for a folder beside the movie folder that the account may write to.
    QTest::addColumn<QString>("chain");
    QTest::addColumn<bool>("confined");
    QTest::addColumn<QStringList>("outside");
    QTest::addColumn<bool>("playable");
    const QString fileOut = ":sout=#std{access=file,mux=ts,dst=\"<out>/x.ts\"}";
    const QString indexOut = ":sout=#std{access=livehttp{seglen=10,delsegs=false,numsegs=0,index=\"<out>/stream.m3u8\","
                             "index-url=stream-###.ts},mux=ts{use-key-frames},dst=\"##dest##/stream-###.ts\"}";
    QTest::addRow("file outside") << fileOut << true << QStringList() << false;
    QTest::addRow("file outside, unconfined") << fileOut << false << QStringList{"x.ts"} << false;
    QTest::addRow("playlist outside") << indexOut << true << QStringList() << false;
    QTest::addRow("playlist outside, unconfined") << indexOut << false << QStringList{"stream.m3u8"} << false;
    QTest::addRow("usual chain") << kChain << true << QStringList() << true;
}

void TestConfinement::vlcWritesOnlyIntoMovieFolder()
{
    // Guards with the real VLC that a chain pointing elsewhere writes nothing there, while the usual chain works.
    QFETCH(QString, chain);
    QFETCH(bool, confined);
    QFETCH(QStringList, outside);
    QFETCH(bool, playable);
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("vlc"), "vlc");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    REQUIRE_COMPONENT(TestUser::available(), "the unprivileged test account (REELBEAM_TEST_USER)");
    REQUIRE_COMPONENT(LandlockRuleset::abiVersion() > 0, "Landlock");

    // Everything lies in one folder that is handed over to the account.
    QTemporaryDir work(QDir::tempPath() + "/reelbeam-confinement-XXXXXX");
    for (const char *pFolder : {"movie", "outside", "log", "home"})
        QVERIFY(QDir().mkpath(work.filePath(pFolder)));
    QVERIFY(makeMovie(work.filePath("clip.mp4"), 12));
    const QString sProgram = TestUser::reachableCopy(ENCODEONCE_BINARY, work.path());
    QVERIFY(!sProgram.isEmpty());
    QVERIFY(TestUser::giveTo(work.path()));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", QString::fromLocal8Bit(m_path));
    environment.insert("HOME", work.filePath("home"));
    for (const char *pVariable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        environment.remove(pVariable);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    TestUser::applyTo(program);
    QStringList arguments{work.filePath("clip.mp4"), work.filePath("movie"),
                          chain.replace("<out>", work.filePath("outside")), work.filePath("log")};
    if (!confined)
        arguments << "--unconfined";
    program.start(sProgram, arguments);
    QVERIFY(program.waitForFinished(120000));
    const QString sLog = QString::fromUtf8(TestFiles::read(work.filePath("log/Reelbeam.log")));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             qPrintable(program.readAll() + sLog));
    QCOMPARE(sLog.contains(kUnavailableLine), !confined);

    QCOMPARE(entries(work.filePath("outside")), outside);
    if (playable) {
        QVERIFY2(sLog.contains(":INFO : ENCODER finished withc code 0\n"),
                 qPrintable(sLog + TestFiles::read(work.filePath("movie/errVLC.log")).right(3000)));
        const QStringList segments = entries(work.filePath("movie")).filter(QRegularExpression("^stream-\\d+\\.ts$"));
        QCOMPARE(segments, (QStringList{"stream-001.ts", "stream-002.ts"}));
        const QByteArray playlist = TestFiles::read(work.filePath("movie/stream.m3u8"));
        QVERIFY2(playlist.contains("stream-001.ts") && playlist.contains("#EXT-X-ENDLIST"), playlist.constData());
    }
}

REELBEAM_TEST_MAIN(TestConfinement)
#include "tst_confinement.moc"
