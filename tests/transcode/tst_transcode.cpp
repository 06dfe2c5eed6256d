#include "phone/createanswer.h"
#include "phone/phonerequest.h"
#include "core/settings.h"
#include "library/moviefolder.h"
#include "library/transcodestate.h"
#include "logcapture.h"
#include "mockclock.h"
#include "processtable.h"
#include "rawclient.h"
#include "serverfixture.h"
#include "service/mediaserver.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "transcode/transcodequeue.h"
#include "transcode/createresult.h"
#include "transcode/transcodesettings.h"
#include "transcode/vlcencoder.h"

#include <QDir>
#include <QHostAddress>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QStorageInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

namespace {

// Every stand-in answers only the way the real program is called: the check
// with exactly "-l", and the version with exactly "--version".
const QByteArray kOnlyList = "[ \"$#\" -eq 1 ] && { [ \"$1\" = -l ] || [ \"$1\" = --version ]; } || exit 0\n";

// The pids a stand-in wrote, one "PID PARENT" line per run.
QList<qint64> recordedPids(const QString &sPath)
{
    QList<qint64> pids;
    const QList<QByteArray> lines = TestFiles::read(sPath).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2)
            pids << fields.at(0).toLongLong() << fields.at(1).toLongLong();
    }
    return pids;
}

// True when every text occurs in the log, each after the one before it.
bool loggedInOrder(const QString &sLog, const QStringList &texts)
{
    qsizetype iFrom = 0;
    for (const QString &sText : texts) {
        const qsizetype iAt = sLog.indexOf(sText, iFrom);
        if (iAt < 0) {
            qWarning("not logged in order: %s", qPrintable(sText));
            return false;
        }
        iFrom = iAt + sText.size();
    }
    return true;
}

constexpr int kParallelTranscodes = 8;

// Lets a stand-in find the movie folder: from the chain's dst, its fifth argument.
const QByteArray kFindFolder = "folder=$(printf '%s' \"$5\" | sed -n 's/.*dst=\"\\([^\"]*\\)\\/stream-###.ts\".*/\\1/p')\n";
const QByteArray kCompletePlaylist =
    "printf '#EXTM3U\\n#EXTINF:10,\\nstream-001.ts\\n#EXT-X-ENDLIST\\n' > \"$folder/stream.m3u8\"\n";

// The smallest chain that a create accepts: segments and their playlist in
// the movie folder.
const QString kChain = QStringLiteral(":sout=#std{access=livehttp{index=\"##dest##/stream.m3u8\","
                                      "index-url=stream-###.ts},mux=ts,dst=\"##dest##/stream-###.ts\"}");

QString createTarget(const QString &sFile, const QString &sRest = QString())
{
    return "/secure?command=create&file=" + QString::fromLatin1(QUrl::toPercentEncoding(sFile)) + sRest
        + "&sout=" + QString::fromLatin1(QUrl::toPercentEncoding(kChain));
}

// The stand-ins record what they were given beside themselves, outside any
// movie folder: these tests run transcodes unconfined (Landlock ABI 0).
constexpr int kUnconfined = 0;

// A handler's settings for tests: the root, transcodes side by side, no
// free space needed, and no confinement.
TranscodeSettings settingsFor(const QString &sRoot)
{
    TranscodeSettings settings;
    settings.sRootFolder = sRoot;
    settings.iMaxTranscodes = kParallelTranscodes;
    settings.iMinFreeMB = 0;
    settings.iLandlockAbi = kUnconfined;
    return settings;
}

// Starts the fixture's service again with its transcodes unconfined.
void unconfine(ServerFixture &fixture)
{
    ServerSettings settings = fixture.settings();
    settings.transcode.iLandlockAbi = kUnconfined;
    fixture.restart(settings);
}

// The largest pause of the event loop while it runs: a timer ticks every
// 10 ms, and each tick notes how long it has been since the one before.
class LoopGapMeter : public QObject
{
public:
    LoopGapMeter()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_iLargestGapMs = qMax(m_iLargestGapMs, m_since.restart());
        });
        m_since.start();
        m_timer.start(10);
    }
    qint64 largestGapMs() const { return m_iLargestGapMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_iLargestGapMs = 0;
};

} // namespace

class TestTranscode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void checkReadsModuleList_data();
    void checkReadsModuleList();
    void checkWithoutVlcFailsAtOnce();
    void checkEndsOverrunningVlc();

    void encodeScript_data();
    void encodeScript();
    void destructorEndsShellAndVlc_data();
    void destructorEndsShellAndVlc();

    void createAnswersAndLogs();
    void folderNames_data();
    void folderNames();
    void createResults_data();
    void createResults();
    void stopNeverBlocksEventLoop();
    void whenEndedWithNothingRunning();
    void errorBody_data();
    void errorBody();
    void stopServerEndsTranscodes();
    void stopEndsStubbornTranscodesTogether();
    void killedVlcLeavesServerServing();
    void deleteOfStubbornTranscodeLeavesServerServing();
    void removedRootIsMadeAgainByCreate();
    void failureIsRecorded_data();
    void failureIsRecorded();
    void queueRunsInOrder();
    void deleteAndStopEmptyTheQueue();
    void diskGuard();
    void noProgressOnTheClock();
    void moviesApiShowsEveryState();

private:
    // Writes the stand-in "vlc" that is first on PATH.
    void setStandIn(const QByteArray &body);
    QString standIn(const QString &sName) const { return m_bin.filePath(sName); }
    // A stand-in video, "clip.avi", the same for every test.
    QString clip() const { return m_videos.filePath("clip.avi"); }

    QTemporaryDir m_bin;
    QTemporaryDir m_videos;
    QByteArray m_path;
};

void TestTranscode::initTestCase()
{
    QVERIFY(m_bin.isValid());
    QVERIFY(TestFiles::write(clip(), "movie"));
    m_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    // Tests that start several transcodes at once run them side by side;
    // the queue has tests of its own.
    QSettings().setValue(SettingsKey::MaxTranscodes, kParallelTranscodes);
}

void TestTranscode::cleanup()
{
    qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    QFile::remove(standIn("pids"));
}

void TestTranscode::setStandIn(const QByteArray &body)
{
    QVERIFY(TestFiles::write(standIn("vlc"), "#!/bin/bash\n" + body));
    QVERIFY(QFile::setPermissions(standIn("vlc"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestTranscode::checkReadsModuleList_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("logged");
    QTest::addRow("listed, non-zero exit")
        << QByteArray("echo 'VLC 3.0' >&2\necho access_output_livehttp\nexit 3\n") << true
        << "INFO : ENCODER VLC Version:\n  VLC 3.0\n\n";
    QTest::addRow("version from --version")
        << QByteArray("if [ \"$1\" = --version ]; then echo 'VLC media player 3.0.20 Vetinari'; echo more; exit 0; fi\n"
                      "echo access_output_livehttp\n") << true
        << "INFO : ENCODER VLC Version:\n  VLC media player 3.0.20 Vetinari\n";
    QTest::addRow("inside a longer line")
        << QByteArray("echo 'a_module\n  access_output_livehttpx  HTTP Live streaming output'\n") << true
        << "DEBUG: ENCODER modules: \na_module\n  access_output_livehttpx  HTTP Live streaming output\n\n";
    QTest::addRow("standard error only")
        << QByteArray("echo access_output_livehttp >&2\necho a_module\n") << false
        << "INFO : ENCODER VLC Version:\n  access_output_livehttp\n\n";
    QTest::addRow("capitals") << QByteArray("echo ACCESS_OUTPUT_LIVEHTTP\n") << false
                              << "ERROR: ENCODER Wrong version of VLC. Module access_output_livehttp is missing\n";
    QTest::addRow("after a zero byte") << QByteArray("printf 'a_module\\0access_output_livehttp\\n'\n") << false
                                       << "DEBUG: ENCODER modules: \na_module\n";
}

void TestTranscode::checkReadsModuleList()
{
    // Guards that only the module name on standard output counts, whatever the exit code.
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QString, logged);
    setStandIn(kOnlyList + body);
    LogCapture log;
    QCOMPARE(VLCEncoder::hasSystemValidVLC(), valid);
    // A log line is the stamp, ":" and the message, then a line end.
    QVERIFY2(log.text().contains(":" + logged), qPrintable(log.text()));
    QCOMPARE(log.text().contains("ENCODER Wrong version of VLC"), !valid);
}

void TestTranscode::checkWithoutVlcFailsAtOnce()
{
    // Guards that a missing program is reported at once instead of after the time limit.
    QTemporaryDir emptyBin;
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!VLCEncoder::hasSystemValidVLC());
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(log.text().endsWith(":ERROR: ENCODER VLC is not working \n \n\n"), qPrintable(log.text()));
}

void TestTranscode::checkEndsOverrunningVlc()
{
    // Guards that a VLC that never ends fails the check after the limit and is not left running.
    setStandIn("echo $$ $PPID > '" + standIn("pids").toUtf8() + "'\necho started\necho warming up >&2\n"
               "read -r line\necho access_output_livehttp\n");
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!VLCEncoder::hasSystemValidVLC(300));
    QVERIFY(timer.elapsed() >= 300);
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));

    const QList<qint64> pids = recordedPids(standIn("pids"));
    QCOMPARE(pids.size(), 2);
    QVERIFY(!ProcessTable::alive(pids.at(0)));
    QVERIFY2(log.text().endsWith(":ERROR: ENCODER VLC is not working \nstarted\n \nwarming up\n\n"),
             qPrintable(log.text()));
}

void TestTranscode::encodeScript_data()
{
    // <dest> stands for the movie folder.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("sout");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("chain");
    const QString hostile = "/videos/a b \"c\" 'd' $HOME `touch x` $(touch y); e\nf\\g.avi";
    QTest::addRow("hostile input path")
        << hostile << ":sout=#std{dst=\"##dest##/s.ts\"}"
        << "#!/bin/bash \nvlc -I dummy --ignore-config '/videos/a b \"c\" '\\''d'\\'' $HOME `touch x` $(touch y); "
           "e\nf\\g.avi' ':sout=#std{dst=\"<dest>/s.ts\"}' vlc://quit\n"
        << ":sout=#std{dst=\"<dest>/s.ts\"}";
    QTest::addRow("marker twice, capitals kept")
        << "/videos/plain.avi" << "a=##dest##/x,b=##dest##/y,c=##DEST##"
        << "#!/bin/bash \nvlc -I dummy --ignore-config '/videos/plain.avi' 'a=<dest>/x,b=<dest>/y,c=##DEST##' "
           "vlc://quit\n"
        << "a=<dest>/x,b=<dest>/y,c=##DEST##";
    QTest::addRow("empty chain") << "/videos/plain.avi" << ""
                                 << "#!/bin/bash \nvlc -I dummy --ignore-config '/videos/plain.avi' '' vlc://quit\n"
                                 << "";
    QTest::addRow("quotes in chain")
        << "/videos/plain.avi" << "x='##dest##' $y"
        << "#!/bin/bash \nvlc -I dummy --ignore-config '/videos/plain.avi' 'x='\\''<dest>'\\'' $y' vlc://quit\n"
        << "x='<dest>' $y";
}

void TestTranscode::encodeScript()
{
    // Guards encode.sh byte for byte, that bash hands VLC each client text as one argument, and the encoder's life.
    QFETCH(QString, input);
    QFETCH(QString, sout);
    QFETCH(QString, script);
    QFETCH(QString, chain);
    QTemporaryDir movie;
    const QString dest = movie.path();
    setStandIn("printf '%s\\0' \"$@\" > '" + standIn("argv").toUtf8() + "'\necho out\necho err >&2\nexit 7\n");
    // Log files that exist already are appended to.
    QVERIFY(TestFiles::write(dest + "/logVLC.log", "earlier\n"));
    QVERIFY(TestFiles::write(dest + "/errVLC.log", "earlier\n"));

    LogCapture log;
    QPointer<VLCEncoder> encoder = new VLCEncoder(nullptr, TranscodeSettings::DefaultProcessTimeoutMs,
                                                  TranscodeSettings::DefaultShutdownGraceMs, kUnconfined);
    encoder->startEncoding(input, dest, sout);
    QTRY_VERIFY(encoder.isNull());

    QCOMPARE(QString::fromUtf8(TestFiles::read(dest + "/encode.sh")), script.replace("<dest>", dest));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(dest + "/encode.sh").constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0700));

    const QList<QByteArray> argv = TestFiles::read(standIn("argv")).split('\0');
    const QByteArray vlcChain = chain.replace("<dest>", dest).toUtf8();
    QCOMPARE(argv, (QList<QByteArray>{"-I", "dummy", "--ignore-config", input.toUtf8(), vlcChain, "vlc://quit", ""}));
    QCOMPARE(TestFiles::read(dest + "/logVLC.log"), QByteArray("earlier\nout\n"));
    QCOMPARE(TestFiles::read(dest + "/errVLC.log"), QByteArray("earlier\nerr\n"));

    const QString vlcLine = script.replace("<dest>", dest).section('\n', 1).chopped(1).mid(4);
    QVERIFY(loggedInOrder(log.text(), {":INFO : ENCODER created\n", ":INFO : ENCODER started for file " + input + "\n",
                                       ":DEBUG: ENCODER execute vlc with " + vlcLine + "\n",
                                       ":INFO : ENCODER launch script " + dest + "/encode.sh\n",
                                       ":INFO : ENCODER finished withc code 7\n"}));
}

void TestTranscode::destructorEndsShellAndVlc_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addRow("vlc ends on SIGTERM") << QByteArray();
    QTest::addRow("vlc ignores SIGTERM") << QByteArray("trap '' TERM\n");
}

void TestTranscode::destructorEndsShellAndVlc()
{
    // Guards that destroying a running encoder leaves neither the shell nor VLC behind.
    QFETCH(QByteArray, body);
    QTemporaryDir movie;
    setStandIn(body + "echo $$ $PPID > '" + standIn("pids").toUtf8() + "'\nexec sleep 600\n");

    LogCapture log;
    auto *pEncoder = new VLCEncoder(nullptr, 500, 500, kUnconfined);
    pEncoder->startEncoding("/videos/a.avi", movie.path(), "");
    QTRY_COMPARE(recordedPids(standIn("pids")).size(), 2);
    const QList<qint64> pids = recordedPids(standIn("pids"));
    QVERIFY(ProcessTable::alive(pids.at(0)));
    QVERIFY(ProcessTable::alive(pids.at(1)));

    delete pEncoder;
    QVERIFY(!ProcessTable::alive(pids.at(0)));
    QVERIFY(!ProcessTable::alive(pids.at(1)));
}

void TestTranscode::createAnswersAndLogs()
{
    // Guards the success answer, params.txt byte for byte and the order of the create and encoder lines.
    setStandIn("exit 0\n");
    QTemporaryDir videos;
    const QString file = videos.path() + "/Holiday.2011.avi";
    QVERIFY(TestFiles::write(file, "movie"));
    ServerFixture fixture;
    LogCapture log;

    const QByteArray response = RawClient::get(fixture.port(), createTarget(file, "&vb=800"));
    QCOMPARE(RawClient::body(response), QByteArray("{\"result\":\"encoding started\"}"));

    const QString folder = fixture.root() + "/Holiday.2011";
    // The stored entries, in whatever order the file holds them.
    MovieFolder::Entries entries;
    QVERIFY(MovieFolder::parseParams(QString::fromUtf8(TestFiles::read(folder + "/params.txt")), &entries));
    std::sort(entries.begin(), entries.end());
    QCOMPARE(entries, (MovieFolder::Entries{{"file", file}, {"sout", kChain}, {"vb", "800"}}));

    QTRY_VERIFY(log.text().contains(":INFO : ENCODER finished withc code 0\n"));
    QVERIFY(loggedInOrder(log.text(), {":INFO : CREATE file " + file + "\n",
                                       ":DEBUG: CREATE into folder " + folder + "\n",
                                       ":DEBUG: CREATE write params " + folder + "/params.txt\n",
                                       ":INFO : ENCODER created\n", ":INFO : ENCODER started for file " + file + "\n",
                                       ":DEBUG: ENCODER execute vlc with -I dummy --ignore-config '" + file
                                           + "' '" + QString(kChain).replace("##dest##", folder) + "' vlc://quit\n",
                                       ":INFO : ENCODER launch script " + folder + "/encode.sh\n",
                                       ":DEBUG: HTTP response create\n", ":DEBUG: ---------------\n",
                                       ":DEBUG: {\"result\":\"encoding started\"}\n", ":DEBUG: ---------------\n"}));
}

void TestTranscode::folderNames_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("inTheWay");
    QTest::addColumn<QStringList>("folders");
    QTest::addRow("three creates") << "Holiday.2011.avi" << QString()
                                   << QStringList{"Holiday.2011", "Holiday.2011_1", "Holiday.2011_2"};
    QTest::addRow("plain file in the way") << "clip.avi" << "clip" << QStringList{"clip_1"};
    QTest::addRow("suffix only") << ".avi" << QString() << QStringList{"_1"};
    QTest::addRow("no ending") << "Trip" << QString() << QStringList{"Trip"};
}

void TestTranscode::folderNames()
{
    // Guards the folder naming rule: NAME, then NAME_1, NAME_2 on the first candidate, whatever is in the way.
    QFETCH(QString, fileName);
    QFETCH(QString, inTheWay);
    QFETCH(QStringList, folders);
    setStandIn("exit 0\n");
    QTemporaryDir videos;
    QTemporaryDir root;
    const QString file = videos.path() + "/" + fileName;
    QVERIFY(TestFiles::write(file, "movie"));
    if (!inTheWay.isEmpty())
        QVERIFY(TestFiles::write(root.path() + "/" + inTheWay, "in the way"));

    LogCapture log;
    TranscodeSettings settings = TranscodeSettings::fromSettings();
    settings.sRootFolder = root.path();
    settings.iLandlockAbi = kUnconfined;
    TranscodeQueue handler(settings);
    for (const QString &folder : folders) {
        QCOMPARE(CreateAnswer::phoneBody(handler.create(PhoneRequest::extractSetFromCreate(createTarget(file)))),
                 CreateAnswer::StartedBody);
        QVERIFY(QFileInfo(root.path() + "/" + folder).isDir());
        QVERIFY(log.text().contains(":DEBUG: CREATE into folder " + root.path() + "/" + folder + "\n"));
        QVERIFY(TestFiles::read(root.path() + "/" + folder + "/params.txt").contains(" \"file\": \"" + file.toUtf8() + "\" "));
        QVERIFY(QFile::exists(root.path() + "/" + folder + "/encode.sh"));
    }
    QTRY_COMPARE(handler.runningCount(), 0);
}

void TestTranscode::createResults_data()
{
    // <clip> stands for the stand-in video, <root> for the handler's root.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("chain");
    QTest::addColumn<QString>("root");
    QTest::addColumn<int>("before"); // creates of the clip before this one
    QTest::addColumn<int>("maxQueued");
    QTest::addColumn<qint64>("minFreeMB"); // -1: more than the disk has
    QTest::addColumn<CreateResult::Outcome>("outcome");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("queued");
    using O = CreateResult::Outcome;
    const QString outside = ":sout=#std{access=file,mux=ts,dst=\"/tmp/x.ts\"}";
    QTest::addRow("started") << "<clip>" << kChain << "<root>" << 0 << 16 << qint64(0) << O::Started << ""
                             << "clip" << false;
    QTest::addRow("queued") << "<clip>" << kChain << "<root>" << 1 << 16 << qint64(0) << O::Started << ""
                            << "clip_1" << true;
    QTest::addRow("not found") << "/nonexistent/clip.avi" << kChain << "<root>" << 0 << 16 << qint64(0)
                               << O::InputNotFound << "Couldn't find file" << "" << false;
    QTest::addRow("no file") << "" << kChain << "<root>" << 0 << 16 << qint64(0) << O::InputNotFound
                             << "Couldn't find file" << "" << false;
    QTest::addRow("relative input") << "videos/clip.avi" << kChain << "<root>" << 0 << 16 << qint64(0) << O::Refused
                                    << "Input path is not absolute" << "" << false;
    QTest::addRow("input begins with a hyphen") << "-clip.avi" << kChain << "<root>" << 0 << 16 << qint64(0)
                                                << O::Refused << "Input path begins with a hyphen" << "" << false;
    QTest::addRow("input as URL") << "/videos/http://example.com/clip.avi" << kChain << "<root>" << 0 << 16 << qint64(0)
                                  << O::Refused << "Input path reads as a URL" << "" << false;
    QTest::addRow("not regular") << "/dev/null" << kChain << "<root>" << 0 << 16 << qint64(0) << O::Refused
                                 << "Not a regular file" << "" << false;
    QTest::addRow("chain outside") << "<clip>" << outside << "<root>" << 0 << 16 << qint64(0) << O::Refused
                                   << "Output outside the movie folder" << "" << false;
    QTest::addRow("empty chain") << "<clip>" << "" << "<root>" << 0 << 16 << qint64(0) << O::Refused
                                 << "Chain is empty" << "" << false;
    QTest::addRow("queue full") << "<clip>" << kChain << "<root>" << 1 << 0 << qint64(0) << O::QueueFull
                                << "Too many movies are waiting" << "" << false;
    QTest::addRow("disk full") << "<clip>" << kChain << "<root>" << 0 << 16 << qint64(-1) << O::DiskFull
                               << "Not enough free disk space" << "" << false;
    QTest::addRow("relative root") << "<clip>" << kChain << "movies" << 0 << 16 << qint64(0) << O::ServerFault
                                   << "The root folder is not usable" << "" << false;
    QTest::addRow("root is a file") << "<clip>" << kChain << "<root>/file" << 0 << 16 << qint64(0)
                                    << O::ServerFault << "The root folder is not usable" << "" << false;
}

void TestTranscode::createResults()
{
    // Guards each outcome of a create with its reason, the folder the handler chose, and the phone's body for it.
    QFETCH(QString, file);
    QFETCH(QString, chain);
    QFETCH(QString, root);
    QFETCH(int, before);
    QFETCH(int, maxQueued);
    QFETCH(qint64, minFreeMB);
    QFETCH(CreateResult::Outcome, outcome);
    QFETCH(QString, reason);
    QFETCH(QString, folder);
    QFETCH(bool, queued);
    setStandIn("exec sleep 600\n");
    QTemporaryDir rootDir;
    QVERIFY(TestFiles::write(rootDir.filePath("file"), "not a folder"));
    TranscodeSettings settings = settingsFor(root.replace("<root>", rootDir.path()));
    settings.iMaxTranscodes = 1;
    settings.iMaxQueued = maxQueued;
    TranscodeQueue handler(settings);
    const QHash<QString, QString> params{{"file", file.replace("<clip>", clip())}, {"sout", chain}};
    for (int i = 0; i < before; ++i)
        QVERIFY(handler.create(params).isStarted());
    const QStringList treeBefore = TestFiles::tree(rootDir.path());
    if (minFreeMB < 0)
        settings.iMinFreeMB = QStorageInfo(rootDir.path()).bytesAvailable() / (1024 * 1024) + 1024;
    handler.setSettings(settings);

    const CreateResult result = handler.create(params);
    QCOMPARE(result.outcome(), outcome);
    QCOMPARE(result.reason(), reason);
    QCOMPARE(result.folderName(), folder);
    QCOMPARE(result.queued(), queued);
    if (result.isStarted()) {
        QCOMPARE(result.folderPath(), rootDir.path() + "/" + folder);
        QVERIFY(QFileInfo(rootDir.path() + "/" + folder + "/params.txt").isFile());
        return;
    }
    // A refusal leaves nothing behind, and the phone is told the reason.
    QCOMPARE(TestFiles::tree(rootDir.path()), treeBefore);
    const QString body = CreateAnswer::phoneBody(handler.create(params));
    QCOMPARE(body, outcome == CreateResult::Outcome::InputNotFound ? CreateAnswer::NotFoundBody
                                                                    : CreateAnswer::errorBody(reason));
    QCOMPARE(body, "{\"errorMessage\":\"" + reason + "\"}");
}

void TestTranscode::stopNeverBlocksEventLoop()
{
    // Guards that ending a VLC that ignores SIGTERM keeps the event loop serving, and whenEnded waits for every process.
    constexpr int kTimeoutMs = 1000;
    constexpr int kIgnoresTermMs = 5000;
    constexpr qint64 kLargestGapMs = 50;
    // A loaded machine may leave the process unscheduled for a moment: the
    // bound holds for the best of a few stops, whereas a stop that waits
    // pauses the loop for the process timeout every time.
    constexpr int kAttempts = 3;
    setStandIn("trap '' TERM\necho $$ $PPID > '" + standIn("pids").toUtf8() + "'\nexec sleep "
               + QByteArray::number(kIgnoresTermMs / 1000) + "\n");
    QTemporaryDir root;
    TranscodeSettings settings = settingsFor(root.path());
    settings.iProcessTimeoutMs = kTimeoutMs;
    TranscodeQueue handler(settings);
    QList<qint64> gaps;
    for (int iAttempt = 0; iAttempt < kAttempts && (gaps.isEmpty() || gaps.last() >= kLargestGapMs); ++iAttempt) {
        QFile::remove(standIn("pids"));
        const CreateResult result = handler.create(PhoneRequest::extractSetFromCreate(createTarget(clip())));
        QVERIFY(result.isStarted());
        QTRY_COMPARE(recordedPids(standIn("pids")).size(), 2);
        const QList<qint64> pids = recordedPids(standIn("pids"));
        LogCapture log;

        // A real event loop runs from before the stop until its end.
        QEventLoop loop;
        QTimer::singleShot(3 * kIgnoresTermMs, &loop, &QEventLoop::quit);
        LoopGapMeter meter;
        QElapsedTimer clock;
        clock.start();
        handler.stopTranscode(result.folderPath());
        const qint64 iStopMs = clock.elapsed();
        qint64 iEndedMs = -1;
        bool bGoneAtEnd = false;
        handler.whenEnded(result.folderPath(), &loop, [&] {
            iEndedMs = clock.elapsed();
            bGoneAtEnd = !ProcessTable::alive(pids.at(0)) && !ProcessTable::alive(pids.at(1));
            loop.quit();
        });
        // One whose context has gone is never called.
        bool bGoneContextCalled = false;
        auto *pGoneContext = new QObject;
        handler.whenEnded(result.folderPath(), pGoneContext, [&] { bGoneContextCalled = true; });
        delete pGoneContext;
        // VLC, which ignores SIGTERM, still runs.
        QVERIFY(ProcessTable::alive(pids.at(0)));
        loop.exec();

        qInfo("stop returned in %lld ms, ended after %lld ms, the event loop's largest gap %lld ms", iStopMs,
              iEndedMs, meter.largestGapMs());
        QVERIFY(iEndedMs >= 0);
        QVERIFY2(iStopMs < kLargestGapMs, qPrintable(QString::number(iStopMs)));
        QVERIFY(bGoneAtEnd);
        // Only SIGKILL, after the process timeout, ends it.
        QVERIFY2(iEndedMs >= kTimeoutMs && iEndedMs < kIgnoresTermMs, qPrintable(QString::number(iEndedMs)));
        QVERIFY(log.text().contains(":INFO : ENCODER stopped for " + result.folderPath() + "\n"));
        QVERIFY(log.text().contains(":ERROR: ENCODER killing what is left of the transcode for " + result.folderPath()
                                    + " after 1000 ms\n"));
        QVERIFY(!bGoneContextCalled);
        // A deleted movie records nothing.
        QCOMPARE(TranscodeState::failure(result.folderPath()), QString());
        gaps << meter.largestGapMs();
    }
    QStringList gapTexts;
    for (const qint64 iGapMs : std::as_const(gaps))
        gapTexts << QString::number(iGapMs);
    QVERIFY2(gaps.last() < kLargestGapMs, qPrintable("largest gap of each stop (ms): " + gapTexts.join(", ")));
    QTRY_COMPARE(handler.runningCount(), 0);
}

void TestTranscode::whenEndedWithNothingRunning()
{
    // Guards that whenEnded answers from the event loop when nothing runs: a queued or unknown folder, or an ended transcode.
    setStandIn("echo $$ $PPID >> '" + standIn("pids").toUtf8() + "'\nexec sleep 600\n");
    QTemporaryDir root;
    TranscodeSettings settings = settingsFor(root.path());
    settings.iMaxTranscodes = 1;
    TranscodeQueue handler(settings);
    const QHash<QString, QString> params = PhoneRequest::extractSetFromCreate(createTarget(clip()));
    const CreateResult running = handler.create(params);
    const CreateResult queued = handler.create(params);
    QVERIFY(queued.queued());
    QTRY_COMPARE(recordedPids(standIn("pids")).size(), 2);

    QStringList calls;
    QObject context;
    for (const QString &folder : {queued.folderPath(), root.path() + "/unknown", running.folderPath()})
        handler.whenEnded(folder, &context, [&calls, folder] { calls << folder; });
    handler.stopTranscode(queued.folderPath());
    QVERIFY(calls.isEmpty());
    QTRY_COMPARE(calls, (QStringList{queued.folderPath(), root.path() + "/unknown"}));
    QCOMPARE(handler.queuedFolders(), QStringList());

    handler.stopTranscode(running.folderPath());
    QTRY_COMPARE(calls.size(), 3);
    for (const qint64 iPid : recordedPids(standIn("pids")))
        QVERIFY(!ProcessTable::alive(iPid));
    handler.whenEnded(running.folderPath(), &context, [&calls] { calls << "again"; });
    QTRY_COMPARE(calls.size(), 4);
}

void TestTranscode::errorBody_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    QTest::addRow("missing file") << createTarget("/nonexistent/clip.avi") << "/nonexistent/clip.avi";
    QTest::addRow("no file parameter") << "/secure?command=create&sout=x" << "";
}

void TestTranscode::errorBody()
{
    // Guards the error answer and that nothing is made for a file that is not there.
    QFETCH(QString, target);
    QFETCH(QString, path);
    ServerFixture fixture;
    LogCapture log;
    const QByteArray response = RawClient::get(fixture.port(), target);
    QCOMPARE(RawClient::body(response), QByteArray("{\"errorMessage\":\"Couldn't find file\"}"));
    QCOMPARE(QDir(fixture.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QVERIFY(loggedInOrder(log.text(), {":INFO : CREATE file " + path + "\n",
                                       ":ERROR: CREATE file no found " + path + "\n",
                                       ":DEBUG: {\"errorMessage\":\"Couldn't find file\"}\n"}));
    QVERIFY(!log.text().contains("ENCODER"));
}

void TestTranscode::stopServerEndsTranscodes()
{
    // Guards that stopping the service ends every running transcode, shells and VLCs alike.
    setStandIn("echo $$ $PPID >> '" + standIn("pids").toUtf8() + "'\nexec sleep 600\n");
    const QString file = clip();
    ServerFixture fixture;
    unconfine(fixture);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(RawClient::body(RawClient::get(fixture.port(), createTarget(file))),
                 QByteArray("{\"result\":\"encoding started\"}"));
    QTRY_COMPARE(recordedPids(standIn("pids")).size(), 4);

    fixture.server->stopServer();
    for (const qint64 iPid : recordedPids(standIn("pids")))
        QVERIFY2(!ProcessTable::alive(iPid), qPrintable(QString::number(iPid)));
}

void TestTranscode::stopEndsStubbornTranscodesTogether()
{
    // Guards that the service's end waits once for all encoders, not once per encoder in turn.
    constexpr int kGraceMs = 1000;
    constexpr int kEncoders = 4;
    setStandIn("trap '' TERM\necho $$ $PPID >> '" + standIn("pids").toUtf8() + "'\nexec sleep 600\n");
    const QString file = clip();
    QTemporaryDir root;
    TranscodeSettings settings = settingsFor(root.path());
    settings.iShutdownGraceMs = kGraceMs;
    auto *pHandler = new TranscodeQueue(settings);
    for (int i = 0; i < kEncoders; ++i)
        QVERIFY(pHandler->create(PhoneRequest::extractSetFromCreate(createTarget(file))).isStarted());
    QTRY_COMPARE(recordedPids(standIn("pids")).size(), 2 * kEncoders);

    QElapsedTimer timer;
    timer.start();
    delete pHandler;
    const qint64 iElapsedMs = timer.elapsed();
    qInfo("%d encoders that ignore SIGTERM ended in %lld ms (grace %d ms each)", kEncoders, iElapsedMs, kGraceMs);
    // One grace, then the kill and the system's reaping of what was killed
    // (init may take a second or two); in turn it would take at least one
    // grace per encoder.
    QVERIFY2(iElapsedMs < kEncoders * kGraceMs, qPrintable(QString::number(iElapsedMs)));
    for (const qint64 iPid : recordedPids(standIn("pids")))
        QVERIFY2(!ProcessTable::alive(iPid), qPrintable(QString::number(iPid)));
    QCOMPARE(TranscodeState::failure(root.path() + "/clip_3"), QStringLiteral("The service stopped during the transcode"));
}

void TestTranscode::killedVlcLeavesServerServing()
{
    // Guards that a transcode whose VLC is killed leaves the server answering and the encoder gone.
    setStandIn("echo $$ $PPID >> '" + standIn("pids").toUtf8() + "'\nexec sleep 600\n");
    const QString file = clip();
    ServerFixture fixture;
    unconfine(fixture);
    LogCapture log;
    QCOMPARE(RawClient::body(RawClient::get(fixture.port(), createTarget(file))), QByteArray("{\"result\":\"encoding started\"}"));
    QTRY_COMPARE(recordedPids(standIn("pids")).size(), 2);

    ::kill(static_cast<pid_t>(recordedPids(standIn("pids")).at(0)), SIGKILL);
    QTRY_VERIFY(log.text().contains(":INFO : ENCODER finished withc code "));
    QTRY_COMPARE(fixture.server->creator()->runningCount(), 0);
    QVERIFY(RawClient::body(RawClient::get(fixture.port(), "/secure?command=movies")).contains("\"clip\""));
    QVERIFY(RawClient::get(fixture.port(), "/").startsWith("HTTP/1.1 200 Ok\r\n"));
}

void TestTranscode::deleteOfStubbornTranscodeLeavesServerServing()
{
    // Guards against a delete that holds the event loop while the movie's
    // VLC takes its time to end: here VLC ignores SIGTERM for 5 s. Other
    // clients are served meanwhile, and the delete's answer comes once the
    // processes are gone, with the folder.
    setStandIn("trap '' TERM\necho $$ $PPID >> '" + standIn("pids").toUtf8() + "'\nsleep 5\n");
    const QString file = clip();
    ServerFixture fixture;
    unconfine(fixture);
    QCOMPARE(RawClient::body(RawClient::get(fixture.port(), createTarget(file))), QByteArray("{\"result\":\"encoding started\"}"));
    QTRY_COMPARE(recordedPids(standIn("pids")).size(), 2);
    const QList<qint64> pids = recordedPids(standIn("pids"));

    QTcpSocket remover;
    QByteArray removal;
    bool bRemoved = false;
    QObject::connect(&remover, &QTcpSocket::readyRead, &remover, [&] { removal += remover.readAll(); });
    QObject::connect(&remover, &QTcpSocket::disconnected, &remover, [&] { bRemoved = true; });
    remover.connectToHost(QHostAddress::LocalHost, fixture.port());
    QVERIFY(remover.waitForConnected(5000));
    QElapsedTimer sinceDelete;
    remover.write("GET /secure?command=delete&name=clip HTTP/1.1\r\n\r\n");
    sinceDelete.start();

    // Movies commands while the delete waits for VLC.
    QList<qint64> latencies;
    while (!bRemoved && sinceDelete.elapsed() < 20000) {
        QElapsedTimer answered;
        answered.start();
        const QByteArray movies = RawClient::body(RawClient::get(fixture.port(), "/secure?command=movies"));
        if (!bRemoved) {
            latencies << answered.elapsed();
            QVERIFY(movies.startsWith("{\"movies\": [ \n"));
        }
        QTest::qWait(100);
    }
    QTRY_VERIFY_WITH_TIMEOUT(bRemoved, 20000);
    std::sort(latencies.begin(), latencies.end());
    qInfo() << "delete answered after" << sinceDelete.elapsed() << "ms; movies commands meanwhile (ms):" << latencies;
    QVERIFY2(latencies.size() >= 10, "the delete did not wait for VLC to end");
    // Typically a few milliseconds; a delete that waited on the event loop
    // would hold every one of them for the 5 s.
    QVERIFY2(latencies.at(latencies.size() / 2) < 50, "the median answer took 50 ms or more");
    QVERIFY2(latencies.last() < 1000, "an answer waited for the delete");
    QVERIFY(removal.startsWith("HTTP/1.1 200 Ok\r\n"));
    for (const qint64 iPid : pids)
        QVERIFY2(!ProcessTable::alive(iPid), qPrintable(QString::number(iPid)));
    QVERIFY(!QFileInfo::exists(fixture.root() + "/clip"));
}

void TestTranscode::removedRootIsMadeAgainByCreate()
{
    // Guards that a root folder removed while the service runs gives valid listings, and the next create makes it again.
    setStandIn("exit 0\n");
    const QString file = clip();
    ServerFixture fixture;
    QVERIFY(QDir(fixture.root()).removeRecursively());

    const QByteArray listing = RawClient::body(RawClient::get(fixture.port(), "/secure?command=movies"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(listing, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, listing.constData());
    QCOMPARE(document.object().value("movies").toArray().size(), 0);

    QCOMPARE(RawClient::body(RawClient::get(fixture.port(), createTarget(file))), QByteArray("{\"result\":\"encoding started\"}"));
    QVERIFY(QFileInfo(fixture.root() + "/clip/params.txt").isFile());
    QVERIFY(RawClient::body(RawClient::get(fixture.port(), "/secure?command=movies")).contains("\"clip\""));
}

void TestTranscode::failureIsRecorded_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason"); // null: the transcode succeeded
    QTest::addRow("complete") << kCompletePlaylist + "exit 0\n" << QString();
    QTest::addRow("exit code") << kCompletePlaylist + "exit 3\n" << "VLC ended with code 3";
    QTest::addRow("killed") << QByteArray("kill -9 $$\n") << "VLC was killed by signal 9";
    QTest::addRow("no playlist") << QByteArray("exit 0\n") << "VLC ended without a complete playlist";
    QTest::addRow("unfinished playlist") << QByteArray("printf '#EXTM3U\\n#EXTINF:10,\\nstream-001.ts\\n' > \"$folder/stream.m3u8\"\n")
                                         << "VLC ended without a complete playlist";
    QTest::addRow("write error, exit 0")
        << kCompletePlaylist + "echo '[0001] main stream out error: cannot write: No space left on device' >&2\nexit 0\n"
        << "VLC could not write: [0001] main stream out error: cannot write: No space left on device";
}

void TestTranscode::failureIsRecorded()
{
    // Guards that a transcode that ends without a complete playlist is recorded as failed, with why, and logged.
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    setStandIn(kFindFolder + body);
    const QString file = clip();
    ServerFixture fixture;
    LogCapture log;
    QCOMPARE(RawClient::body(RawClient::get(fixture.port(), createTarget(file))), QByteArray("{\"result\":\"encoding started\"}"));
    QTRY_VERIFY(log.text().contains(":INFO : ENCODER finished withc code "));
    const QString folder = fixture.root() + "/clip";
    QCOMPARE(TranscodeState::failure(folder), reason);
    QCOMPARE(log.lines().contains("ERROR: ENCODER transcode failed in " + folder + ": " + reason), !reason.isNull());
}

void TestTranscode::queueRunsInOrder()
{
    // Guards that at most maxTranscodes run: the rest wait, in order, and start as slots free.
    QSettings().setValue(SettingsKey::MaxTranscodes, 1);
    const QByteArray order = standIn("order").toUtf8();
    setStandIn(kFindFolder + "echo \"start ${folder##*/}\" >> '" + order + "'\nsleep 0.3\n" + kCompletePlaylist
               + "echo \"end ${folder##*/}\" >> '" + order + "'\n");
    const QString file = clip();
    ServerFixture fixture;
    unconfine(fixture);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(RawClient::body(RawClient::get(fixture.port(), createTarget(file))), QByteArray("{\"result\":\"encoding started\"}"));
    QCOMPARE(fixture.server->creator()->queuedFolders(), (QStringList{fixture.root() + "/clip_1", fixture.root() + "/clip_2"}));
    // Queued movies have their folder and params.txt, and list as not processed.
    const QByteArray listing = RawClient::body(RawClient::get(fixture.port(), "/secure?command=movies"));
    QCOMPARE(listing.count("\"status\": \"not processed\""), 3);

    QTRY_COMPARE_WITH_TIMEOUT(TestFiles::read(standIn("order")),
                              QByteArray("start clip\nend clip\nstart clip_1\nend clip_1\nstart clip_2\nend clip_2\n"), 10000);
    QSettings().setValue(SettingsKey::MaxTranscodes, kParallelTranscodes);
    QFile::remove(standIn("order"));
}

void TestTranscode::deleteAndStopEmptyTheQueue()
{
    // Guards that a deleted queued movie never starts, and that a stop records what it ended and what never started.
    QSettings().setValue(SettingsKey::MaxTranscodes, 1);
    setStandIn("echo $$ $PPID >> '" + standIn("pids").toUtf8() + "'\nexec sleep 600\n");
    const QString file = clip();
    ServerFixture fixture;
    unconfine(fixture);
    for (int i = 0; i < 3; ++i)
        RawClient::get(fixture.port(), createTarget(file));
    QTRY_COMPARE(recordedPids(standIn("pids")).size(), 2);
    QCOMPARE(RawClient::body(RawClient::get(fixture.port(), "/secure?command=delete&name=clip_1")), QByteArray());
    QVERIFY(!QFileInfo::exists(fixture.root() + "/clip_1"));
    QCOMPARE(fixture.server->creator()->queuedFolders(), QStringList{fixture.root() + "/clip_2"});

    fixture.server->stopServer();
    QCOMPARE(TranscodeState::failure(fixture.root() + "/clip"), QStringLiteral("The service stopped during the transcode"));
    QCOMPARE(TranscodeState::failure(fixture.root() + "/clip_2"),
             QStringLiteral("The service stopped before the transcode started"));
    QCOMPARE(recordedPids(standIn("pids")).size(), 2); // only the first ever ran
    QSettings().setValue(SettingsKey::MaxTranscodes, kParallelTranscodes);
}

void TestTranscode::diskGuard()
{
    // Guards that create is refused short of minFreeMB, and a running transcode stops as "disk full" below a quarter.
    setStandIn("exec sleep 600\n");
    const QString file = clip();
    QTemporaryDir root;
    TranscodeSettings settings = settingsFor(root.path());
    settings.iDiskCheckIntervalMs = 100;
    const qint64 iFreeMB = QStorageInfo(root.path()).bytesAvailable() / (1024 * 1024);
    settings.iMinFreeMB = iFreeMB + 1024;
    TranscodeQueue handler(settings);

    const CreateResult refused = handler.create(PhoneRequest::extractSetFromCreate(createTarget(file)));
    QCOMPARE(refused.outcome(), CreateResult::Outcome::DiskFull);
    QCOMPARE(refused.reason(), QStringLiteral("Not enough free disk space"));
    QCOMPARE(TestFiles::tree(root.path()), QStringList());

    settings.iMinFreeMB = 0;
    handler.setSettings(settings);
    QVERIFY(handler.create(PhoneRequest::extractSetFromCreate(createTarget(file))).isStarted());
    settings.iMinFreeMB = 4 * iFreeMB + 4096;
    handler.setSettings(settings);
    QTRY_COMPARE(TranscodeState::failure(root.path() + "/clip"), QStringLiteral("disk full"));
}

void TestTranscode::noProgressOnTheClock()
{
    // Guards that a transcode whose output stops growing is stopped as "no progress" only once the limit has
    // passed on the clock, and that output that grows starts the limit again.
    setStandIn(kFindFolder + "printf x > \"$folder/stream-001.ts\"\nexec sleep 600\n");
    QTemporaryDir root;
    TranscodeSettings settings = settingsFor(root.path());
    settings.iNoProgressMs = 60000;
    MockClock clock;
    TranscodeQueue handler(settings, nullptr, &clock);
    QVERIFY(handler.create(PhoneRequest::extractSetFromCreate(createTarget(clip()))).isStarted());
    const QString folder = root.path() + "/clip";
    QTRY_VERIFY(QFileInfo::exists(folder + "/stream-001.ts"));
    handler.checkProgress();
    // The limit is read on the monotonic clock: the system's time set back
    // an hour neither holds it off nor ends it early.
    clock.setDateTime(clock.currentDateTime().addSecs(-3600));

    // The whole limit without output is not yet past it.
    clock.advanceMSecs(settings.iNoProgressMs);
    handler.checkProgress();
    QVERIFY(TestFiles::write(folder + "/stream-002.ts", "y"));
    clock.advanceMSecs(1);
    handler.checkProgress();
    clock.advanceMSecs(settings.iNoProgressMs);
    handler.checkProgress();
    QCOMPARE(handler.runningCount(), 1);
    QCOMPARE(TranscodeState::failure(folder), QString());

    clock.advanceMSecs(1);
    handler.checkProgress();
    QTRY_COMPARE(TranscodeState::failure(folder), TranscodeQueue::NoProgressReason);
    QTRY_COMPARE(handler.runningCount(), 0);
}

void TestTranscode::moviesApiShowsEveryState()
{
    // Guards the JSON view: strict JSON, an exact Content-Length, and each movie's state, progress and reason.
    QSettings().setValue(SettingsKey::MaxTranscodes, 1);
    setStandIn(kFindFolder + "printf '#EXTM3U\\n#EXTINF:10.000,\\nstream-001.ts\\n#EXTINF:10.000,\\nstream-002.ts\\n' > \"$folder/stream.m3u8\"\n"
               + "echo 40 > \"$folder/duration.txt\"\nexec sleep 600\n");
    const QString file = clip();
    ServerFixture fixture;
    QVERIFY(TestFiles::write(fixture.root() + "/Done/stream.m3u8", "#EXTM3U\n#EXTINF:10,\nstream-001.ts\n#EXT-X-ENDLIST\n"));
    QVERIFY(TestFiles::write(fixture.root() + "/Done/complete.txt", ""));
    QVERIFY(TestFiles::write(fixture.root() + "/Broken/failed.txt", "VLC was killed\n"));
    for (int i = 0; i < 2; ++i)
        RawClient::get(fixture.port(), createTarget(file));
    QTRY_VERIFY(QFileInfo::exists(fixture.root() + "/clip/duration.txt"));

    const RawClient::Result result = RawClient::exchange(fixture.port(), "GET /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY(result.closed);
    const QList<QByteArray> header = RawClient::headerLines(result.data);
    const QByteArray body = RawClient::body(result.data);
    QCOMPARE(header.value(0), QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(header.contains("Content-Type: application/json"));
    QVERIFY(header.contains("Connection: close"));
    QVERIFY(header.contains("Content-Length: " + QByteArray::number(body.size())));
    QJsonParseError error;
    const QJsonArray movies = QJsonDocument::fromJson(body, &error).object().value("movies").toArray();
    QVERIFY2(error.error == QJsonParseError::NoError, body.constData());

    QHash<QString, QJsonObject> byName;
    for (const QJsonValue &movie : movies)
        byName.insert(movie.toObject().value("name").toString(), movie.toObject());
    QCOMPARE(byName.keys().size(), 4);
    QCOMPARE(byName["Done"].value("state").toString(), QStringLiteral("complete"));
    QCOMPARE(byName["Done"].value("progress").toDouble(), 1.0);
    QCOMPARE(byName["Broken"].value("state").toString(), QStringLiteral("failed"));
    QCOMPARE(byName["Broken"].value("failure").toString(), QStringLiteral("VLC was killed"));
    QCOMPARE(byName["clip"].value("state").toString(), QStringLiteral("transcoding"));
    QCOMPARE(byName["clip"].value("progress").toDouble(), 0.5);
    QCOMPARE(byName["clip"].value("duration").toDouble(), 40.0);
    QCOMPARE(byName["clip"].value("segments").toInt(), 2);
    QVERIFY(byName["clip"].value("failure").isNull());
    QCOMPARE(byName["clip"].value("playlist").toString(), QStringLiteral("/clip/stream.m3u8"));
    QCOMPARE(byName["clip_1"].value("state").toString(), QStringLiteral("queued"));
    QSettings().setValue(SettingsKey::MaxTranscodes, kParallelTranscodes);
}

REELBEAM_TEST_MAIN(TestTranscode)
#include "tst_transcode.moc"
