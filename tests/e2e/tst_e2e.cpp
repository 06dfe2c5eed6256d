#include "processtable.h"
#include "programundertest.h"
#include "rawclient.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "testuser.h"
#include "toolrun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>

namespace {

const QString kChain = TestFiles::clientChain();

constexpr int kMovieSeconds = 25;
constexpr int kMovieFrames = kMovieSeconds * 25;


// A test movie from ffmpeg's own sources: a test picture at 25 frames a
// second and a tone.
bool makeMovie(const QString &sPath, int iSeconds, const QString &sSize)
{
    const QString sDuration = QString::number(iSeconds);
    return ToolRun::run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=" + sSize + ":rate=25:duration=" + sDuration, "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=" + sDuration, "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac",
                          "-shortest", sPath});
}

// The descendants of a process, with their names.
QHash<qint64, QString> descendants(qint64 iRoot)
{
    const QList<ProcessTable::Entry> table = ProcessTable::read();
    QHash<qint64, QString> found;
    QList<qint64> parents{iRoot};
    while (!parents.isEmpty()) {
        const qint64 iParent = parents.takeFirst();
        for (const ProcessTable::Entry &entry : table) {
            if (entry.iParent == iParent && !found.contains(entry.iPid)) {
                found.insert(entry.iPid, entry.sName);
                parents << entry.iPid;
            }
        }
    }
    return found;
}

} // namespace

// The real program with the real VLC, run as the unprivileged test account,
// and ffmpeg as the HLS client.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void transcodePlayDelete();
    void oddNameTranscodesIntoItsOwnFolder();
    void queueRunsOneAfterAnother();
    void killedVlcIsFailed();
    void escapingChainWritesNothing_data();
    void escapingChainWritesNothing();
    void createOnReadOnlyRootLeavesNothing();
    void deleteDuringTranscodeEndsIt();
    void stopDuringTranscodeLeavesNothing();

private:
    QByteArray command(const QString &sTarget);
    QByteArray create(const QString &sFile, const QString &sChain = kChain);
    // The movie's status in the movies listing, empty when it is not listed.
    QString status(const QString &sName);
    // The movies of GET /api/movies, by name.
    QHash<QString, QJsonObject> apiMovies();

    ProgramUnderTest m_program;
    QHash<qint64, QString> m_children;
};

void TestEndToEnd::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("vlc"), "vlc");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffprobe"), "ffprobe");
    REQUIRE_COMPONENT(TestUser::available(), "the unprivileged test account (REELBEAM_TEST_USER)");
    // The movies lie in the program's work folder, which is handed over to
    // the account at the start.
    const QString sVideos = m_program.workFolder() + "/videos";
    QVERIFY(QDir().mkpath(sVideos));
    QVERIFY(makeMovie(sVideos + "/test movie.mp4", kMovieSeconds, "640x480"));
    QCOMPARE(ToolRun::videoFrames(sVideos + "/test movie.mp4"), kMovieFrames);

    m_program.setSetting("hostname", "e2e-test");
    // One transcode at a time: the queue is part of what is tested.
    m_program.setSetting("maxTranscodes", "1");
    // With the log folder there from the start, the VLC check's lines reach the file too.
    QVERIFY(QDir().mkpath(m_program.home() + "/.Brindlewick/Reelbeam"));
    QVERIFY(m_program.start({"--verbose"}));
    QVERIFY2(m_program.waitUntilAnswering(), m_program.output().right(4000).constData());
    QVERIFY(m_program.log().contains(":INFO : ENCODER VLC Version:"));
}

void TestEndToEnd::cleanup()
{
    if (QTest::currentTestFailed()) {
        qWarning("server output:\n%s", m_program.output().right(6000).constData());
        const QStringList folders = QDir(m_program.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &sFolder : folders) {
            QFile log(m_program.root() + "/" + sFolder + "/errVLC.log");
            if (log.open(QIODevice::ReadOnly))
                qWarning("%s/errVLC.log:\n%s", qPrintable(sFolder), log.readAll().right(3000).constData());
        }
    }
}

void TestEndToEnd::cleanupTestCase()
{
    if (m_program.process().state() != QProcess::NotRunning) {
        m_children.insert(descendants(m_program.process().processId()));
        if (!m_program.quit())
            m_program.process().kill();
        m_program.process().waitForFinished();
    }
    // Whatever a failed test left running of what it started.
    for (auto it = m_children.cbegin(); it != m_children.cend(); ++it) {
        if (ProcessTable::alive(it.key()))
            ::kill(static_cast<pid_t>(it.key()), SIGKILL);
    }
}

QByteArray TestEndToEnd::command(const QString &sTarget)
{
    return RawClient::body(RawClient::get(m_program.port(), sTarget, 60000));
}

QByteArray TestEndToEnd::create(const QString &sFile, const QString &sChain)
{
    return command("/secure?command=create&file=" + QString::fromLatin1(QUrl::toPercentEncoding(sFile))
                   + "&sout=" + QString::fromLatin1(QUrl::toPercentEncoding(sChain)));
}

QString TestEndToEnd::status(const QString &sName)
{
    const QJsonObject listing = QJsonDocument::fromJson(command("/secure?command=movies")).object();
    const QJsonArray movies = listing.value("movies").toArray();
    for (const QJsonValue &movie : movies) {
        if (movie.toObject().value("name").toString() == sName)
            return movie.toObject().value("status").toString();
    }
    return QString();
}

QHash<QString, QJsonObject> TestEndToEnd::apiMovies()
{
    QHash<QString, QJsonObject> movies;
    const QJsonArray list = QJsonDocument::fromJson(command("/api/movies")).object().value("movies").toArray();
    for (const QJsonValue &movie : list)
        movies.insert(movie.toObject().value("name").toString(), movie.toObject());
    return movies;
}

void TestEndToEnd::transcodePlayDelete()
{
    // Guards the whole road with the real VLC: create, progress, completion, playback of every frame, deletion.
    const QString sMovie = "test movie";
    QCOMPARE(create(m_program.workFolder() + "/videos/test movie.mp4"), QByteArray("{\"result\":\"encoding started\"}"));

    // Every status the movie passes through, once each, and its progress.
    QStringList seen;
    QList<double> progress;
    const auto completed = [&] {
        const QString sStatus = status(sMovie);
        if (seen.isEmpty() || seen.last() != sStatus)
            seen << sStatus;
        const double dProgress = apiMovies().value(sMovie).value("progress").toDouble(-1);
        if (progress.isEmpty() || progress.last() != dProgress)
            progress << dProgress;
        return sStatus == "complete";
    };
    QTRY_VERIFY_WITH_TIMEOUT(completed(), 240000);
    static const QRegularExpression segments("^segments-[1-9]\\d*$");
    qInfo("statuses seen: %s", qPrintable(seen.join(", ")));
    QVERIFY2(!seen.filter(segments).isEmpty(), qPrintable(seen.join(", ")));
    // Progress rises from 0 to 1, never back, with steps in between.
    QString sProgress;
    for (const double dValue : std::as_const(progress))
        sProgress += QString::number(dValue) + ' ';
    qInfo("progress seen: %s", qPrintable(sProgress));
    QCOMPARE(progress.first(), 0.0);
    QCOMPARE(progress.last(), 1.0);
    QVERIFY2(std::is_sorted(progress.cbegin(), progress.cend()), qPrintable(sProgress));
    QVERIFY2(progress.size() >= 3, qPrintable(sProgress));
    QCOMPARE(apiMovies().value(sMovie).value("duration").toDouble(), double(kMovieSeconds));
    QTRY_VERIFY_WITH_TIMEOUT(m_program.log().contains(":INFO : ENCODER finished withc code 0\n"), 30000);

    // Every frame that VLC wrote reaches the client through the server.
    const int iWritten = ToolRun::videoFrames(m_program.root() + "/" + sMovie + "/stream.m3u8");
    QVERIFY2(iWritten >= kMovieFrames - 25, qPrintable(QString::number(iWritten)));
    const QString sUrl = QStringLiteral("http://127.0.0.1:%1/test%20movie/stream.m3u8").arg(m_program.port());
    QCOMPARE(ToolRun::videoFrames(sUrl), iWritten);

    QCOMPARE(command("/secure?command=delete&name=test%20movie"), QByteArray());
    QVERIFY(!QFileInfo::exists(m_program.root() + "/" + sMovie));
    QCOMPARE(status(sMovie), QString());
}

void TestEndToEnd::oddNameTranscodesIntoItsOwnFolder()
{
    // Guards that a file name with the chain's special characters cannot redirect VLC's output.
    const QString sFile = m_program.workFolder() + "/videos/a \"b\" \\c {d} & e.mp4";
    const QString sFolder = "a _b_ _c _d_ & e";
    QVERIFY(makeMovie(sFile, 4, "320x240"));
    QVERIFY(TestUser::giveTo(sFile));
    const QStringList videosBefore = TestFiles::tree(m_program.workFolder() + "/videos");
    const QStringList rootBefore = TestFiles::tree(m_program.root());

    QCOMPARE(create(sFile), QByteArray("{\"result\":\"encoding started\"}"));
    QTRY_COMPARE_WITH_TIMEOUT(status(sFolder), QStringLiteral("complete"), 120000);
    const int iFrames = ToolRun::videoFrames(m_program.root() + "/" + sFolder + "/stream.m3u8");
    QVERIFY2(iFrames >= 90, qPrintable(QString::number(iFrames)));

    // Everything new lies in the movie's own folder.
    QCOMPARE(TestFiles::tree(m_program.workFolder() + "/videos"), videosBefore);
    QStringList added = TestFiles::tree(m_program.root());
    for (const QString &sPath : rootBefore)
        added.removeOne(sPath);
    QVERIFY(added.contains(sFolder + "/stream-001.ts"));
    for (const QString &sPath : added)
        QVERIFY2(sPath == sFolder || sPath.startsWith(sFolder + "/"), qPrintable(sPath));
    QCOMPARE(command("/secure?command=delete&name=" + QString::fromLatin1(QUrl::toPercentEncoding(sFolder))), QByteArray());
}

void TestEndToEnd::queueRunsOneAfterAnother()
{
    // Guards that with maxTranscodes=1 three creates run one after the other, in order, each to the end.
    const QStringList names = {"queue one", "queue two", "queue three"};
    for (const QString &sName : names) {
        const QString sFile = m_program.workFolder() + "/videos/" + sName + ".mp4";
        QVERIFY(makeMovie(sFile, 4, "320x240"));
        QVERIFY(TestUser::giveTo(sFile));
    }
    for (const QString &sName : names)
        QCOMPARE(create(m_program.workFolder() + "/videos/" + sName + ".mp4"), QByteArray("{\"result\":\"encoding started\"}"));

    // At no look do two run at once, and a later one never runs before an earlier one is done.
    QStringList order;
    const auto allDone = [&] {
        const QHash<QString, QJsonObject> movies = apiMovies();
        int iRunning = 0;
        for (const QString &sName : names) {
            const QString sState = movies.value(sName).value("state").toString();
            iRunning += sState == "transcoding" ? 1 : 0;
            if (sState != "queued" && !order.contains(sName))
                order << sName;
        }
        if (iRunning > 1)
            qWarning("%d transcodes ran at once", iRunning);
        return iRunning <= 1 && std::all_of(names.cbegin(), names.cend(), [&](const QString &sName) {
            return movies.value(sName).value("state").toString() == "complete" || status(sName) == "complete";
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allDone(), 180000);
    QCOMPARE(order, names);
    for (const QString &sName : names)
        command("/secure?command=delete&name=" + QString::fromLatin1(QUrl::toPercentEncoding(sName)));
}

void TestEndToEnd::killedVlcIsFailed()
{
    // Guards that a transcode whose VLC is killed is listed as failed, with the reason, instead of in progress forever.
    const QString sFile = m_program.workFolder() + "/videos/killed movie.mp4";
    QVERIFY(makeMovie(sFile, 300, "320x240"));
    QVERIFY(TestUser::giveTo(sFile));
    QCOMPARE(create(sFile), QByteArray("{\"result\":\"encoding started\"}"));
    QTRY_VERIFY_WITH_TIMEOUT(status("killed movie").startsWith("segments-"), 120000);
    const QList<qint64> vlc = descendants(m_program.process().processId()).keys("vlc");
    QCOMPARE(vlc.size(), 1);
    QCOMPARE(::kill(static_cast<pid_t>(vlc.first()), SIGKILL), 0);

    QTRY_COMPARE_WITH_TIMEOUT(apiMovies().value("killed movie").value("state").toString(), QStringLiteral("failed"), 20000);
    QCOMPARE(apiMovies().value("killed movie").value("failure").toString(), QStringLiteral("VLC was killed by signal 9"));
    // The phones' listing says so too, instead of the last segment count.
    QCOMPARE(status("killed movie"), QStringLiteral("failed"));
    QVERIFY(m_program.log().contains(":ERROR: ENCODER transcode failed in " + m_program.root() + "/killed movie: VLC was killed by signal 9"));
    QVERIFY(RawClient::get(m_program.port(), "/").startsWith("HTTP/1.1 200 Ok\r\n"));
    command("/secure?command=delete&name=killed%20movie");
}

void TestEndToEnd::escapingChainWritesNothing_data()
{
    QTest::addColumn<QString>("chain");
    QTest::addColumn<QString>("target"); // where VLC would write, relative to the work folder
    QTest::addRow("outside dst") << ":sout=#std{access=file,mux=ts,dst=\"@WORK@/outside/x.ts\"}" << "outside/x.ts";
    QTest::addRow("outside index")
        << ":sout=#std{access=livehttp{seglen=2,index=\"@WORK@/outside/.bashrc\",index-url=\"echo planted\"},"
           "mux=ts,dst=\"##dest##/s-###.ts\"}"
        << "outside/.bashrc";
    QTest::addRow("relative dst") << ":sout=#std{access=file,mux=ts,dst=planted.ts}" << "planted.ts";
    QTest::addRow("leading --") << "--sout=#std{access=file,mux=ts,dst=\"@WORK@/outside/y.ts\"}" << "outside/y.ts";
}

void TestEndToEnd::escapingChainWritesNothing()
{
    // Guards, with the real VLC, that a chain aimed outside the movie folder is refused and writes nothing anywhere.
    QFETCH(QString, chain);
    QFETCH(QString, target);
    chain.replace("@WORK@", m_program.workFolder());
    QVERIFY(QDir().mkpath(m_program.workFolder() + "/outside"));
    QVERIFY(TestUser::giveTo(m_program.workFolder() + "/outside"));
    const QStringList rootBefore = TestFiles::tree(m_program.root());

    const QJsonObject answer = QJsonDocument::fromJson(create(m_program.workFolder() + "/videos/test movie.mp4", chain)).object();
    QVERIFY(answer.contains("errorMessage"));
    QTest::qWait(3000);
    QVERIFY(!QFileInfo::exists(m_program.workFolder() + "/" + target));
    QCOMPARE(TestFiles::tree(m_program.root()), rootBefore);
    QCOMPARE(descendants(m_program.process().processId()).keys("vlc"), QList<qint64>());
}

void TestEndToEnd::createOnReadOnlyRootLeavesNothing()
{
    // Guards that a create that cannot make its folder reports failure instead of "encoding started".
    const QStringList rootBefore = TestFiles::tree(m_program.root());
    QCOMPARE(::chmod(QFile::encodeName(m_program.root()).constData(), 0555), 0);
    const QByteArray answer = create(m_program.workFolder() + "/videos/test movie.mp4");
    QCOMPARE(::chmod(QFile::encodeName(m_program.root()).constData(), 0755), 0);
    QCOMPARE(answer, QByteArray("{\"errorMessage\":\"Couldn't create the movie folder\"}"));
    QCOMPARE(TestFiles::tree(m_program.root()), rootBefore);
    QVERIFY(m_program.log().contains(":ERROR: CREATE failed in "));
}

void TestEndToEnd::deleteDuringTranscodeEndsIt()
{
    // Guards that deleting a movie mid-transcode ends its VLC and shell, and the folder stays gone.
    const QString sFile = m_program.workFolder() + "/videos/deleted movie.mp4";
    QVERIFY(makeMovie(sFile, 300, "320x240"));
    QVERIFY(TestUser::giveTo(sFile));
    QCOMPARE(create(sFile), QByteArray("{\"result\":\"encoding started\"}"));
    QTRY_VERIFY_WITH_TIMEOUT(status("deleted movie").startsWith("segments-"), 120000);
    const QHash<qint64, QString> children = descendants(m_program.process().processId());
    m_children.insert(children);
    QVERIFY2(!children.keys("vlc").isEmpty() && !children.keys("bash").isEmpty(),
             qPrintable(QStringList(children.values()).join(", ")));

    QCOMPARE(command("/secure?command=delete&name=deleted%20movie"), QByteArray());
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        if (it.value() != "vlc" && it.value() != "bash")
            continue; // the advertiser, which stays
        QTRY_VERIFY2_WITH_TIMEOUT(!ProcessTable::alive(it.key()), qPrintable(QStringLiteral("%1 %2").arg(it.key()).arg(it.value())), 10000);
    }
    QVERIFY(!QFileInfo::exists(m_program.root() + "/deleted movie"));
    QTest::qWait(2000);
    QVERIFY(!QFileInfo::exists(m_program.root() + "/deleted movie"));
    QCOMPARE(status("deleted movie"), QString());
    QVERIFY(m_program.log().contains(":INFO : ENCODER stopped for " + m_program.root() + "/deleted movie"));
}

void TestEndToEnd::stopDuringTranscodeLeavesNothing()
{
    // Guards that stopping the program mid-transcode ends VLC and its shell instead of leaving them running.
    const QString sFile = m_program.workFolder() + "/videos/long movie.mp4";
    QVERIFY(makeMovie(sFile, 300, "320x240"));
    QVERIFY(TestUser::giveTo(sFile));
    QCOMPARE(create(sFile), QByteArray("{\"result\":\"encoding started\"}"));
    QTRY_VERIFY_WITH_TIMEOUT(status("long movie").startsWith("segments-"), 120000);

    const QHash<qint64, QString> children = descendants(m_program.process().processId());
    m_children.insert(children);
    QVERIFY2(!children.keys("vlc").isEmpty() && !children.keys("bash").isEmpty(),
             qPrintable(QStringList(children.values()).join(", ")));

    QVERIFY(m_program.quit());
    for (auto it = children.cbegin(); it != children.cend(); ++it)
        QTRY_VERIFY2_WITH_TIMEOUT(!ProcessTable::alive(it.key()), qPrintable(QStringLiteral("%1 %2").arg(it.key()).arg(it.value())), 10000);
}

REELBEAM_TEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
