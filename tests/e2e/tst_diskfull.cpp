#include "programundertest.h"
#include "rawclient.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "testuser.h"
#include "toolrun.h"
#include "webmoviecheck.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStorageInfo>
#include <QUrl>

#include <memory>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// The real program and VLC on a root folder that is a small tmpfs of its
// own, in a mount namespace of this test's own, so that the disk can be
// filled without touching the machine's disks.
class TestDiskFull : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fullDiskStopsTranscodeAndRefusesCreate();
    void retryAfterFullDiskKeepsSegments();

private:
    QByteArray command(const QString &sTarget);

    std::unique_ptr<ProgramUnderTest> m_pProgram;
    bool m_bMounted = false;
};

void TestDiskFull::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("vlc"), "vlc");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    REQUIRE_COMPONENT(TestUser::isRoot() && !TestUser::name().isEmpty(), "root and the test account, for a private tmpfs");
    QCOMPARE(::unshare(CLONE_NEWNS), 0);
    QCOMPARE(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);

    m_pProgram = std::make_unique<ProgramUnderTest>();
    const QByteArray root = QFile::encodeName(m_pProgram->root());
    QCOMPARE(::mount("tmpfs", root.constData(), "tmpfs", 0, "size=512m,mode=0755"), 0);
    m_bMounted = true;
    // A quarter of it (64 MB) is the margin that the program's look at the
    // disk, every 5 s, keeps while VLC writes: VLC, which works here at many
    // times real time, must not fill the disk before that look.
    m_pProgram->setSetting("minFreeMB", "256");
    QVERIFY(m_pProgram->start());
    QVERIFY2(m_pProgram->waitUntilAnswering(), m_pProgram->output().right(3000).constData());
}

void TestDiskFull::cleanupTestCase()
{
    // The mount namespace goes with this process; the tmpfs with it.
    const QString sRoot = m_pProgram ? m_pProgram->root() : QString();
    if (m_pProgram && !m_pProgram->quit())
        m_pProgram->process().kill();
    if (m_bMounted)
        ::umount2(QFile::encodeName(sRoot).constData(), MNT_DETACH);
    m_pProgram.reset();
}

QByteArray TestDiskFull::command(const QString &sTarget)
{
    return RawClient::body(RawClient::get(m_pProgram->port(), sTarget, 60000));
}


void TestDiskFull::fullDiskStopsTranscodeAndRefusesCreate()
{
    // Guards that a filling disk stops the running transcode as "disk full" and that create is refused, not started.
    // Forty minutes of a tiny picture: quick to make, while VLC, which
    // scales it up to 320 px and encodes every frame, works on it for a
    // minute or more whatever the machine's speed.
    const QString sFile = m_pProgram->workFolder() + "/long.ts";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2400",
                            "-c:v", "mpeg4", "-q:v", "10", "-f", "mpegts", sFile});
    QVERIFY(ffmpeg.waitForFinished(120000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    QVERIFY(TestUser::giveTo(sFile));
    const QString sTarget = "/secure?command=create&file=" + QString::fromLatin1(QUrl::toPercentEncoding(sFile))
        + "&sout=" + QString::fromLatin1(QUrl::toPercentEncoding(TestFiles::clientChain()));
    QCOMPARE(command(sTarget), QByteArray("{\"result\":\"encoding started\"}"));
    QTRY_VERIFY_WITH_TIMEOUT(m_pProgram->apiMovie("long").value("segments").toInt() >= 1, 120000);

    // Fill the disk to a little below a quarter of minFreeMB.
    const qint64 iFree = QStorageInfo(m_pProgram->root()).bytesAvailable();
    QVERIFY(TestFiles::write(m_pProgram->root() + "/filler.bin", QByteArray(iFree - 60 * 1024 * 1024, 'x')));
    QTRY_COMPARE_WITH_TIMEOUT(m_pProgram->apiMovie("long").value("state").toString(), QStringLiteral("failed"), 30000);
    QCOMPARE(m_pProgram->apiMovie("long").value("failure").toString(), QStringLiteral("disk full"));
    QVERIFY(QString::fromUtf8(m_pProgram->output()).contains(":ERROR: ENCODER transcode failed in " + m_pProgram->root() + "/long: disk full"));

    QCOMPARE(command(sTarget), QByteArray("{\"errorMessage\":\"Not enough free disk space\"}"));
    QVERIFY(!QFileInfo::exists(m_pProgram->root() + "/long_1"));
}

void TestDiskFull::retryAfterFullDiskKeepsSegments()
{
    // A web movie stopped by a full disk is made again by a retry once
    // there is room, keeping every segment it had; its failure shows until
    // the retry has made it.
    QFile::remove(m_pProgram->root() + "/filler.bin");
    constexpr int kSeconds = 300;
    const QString sFile = m_pProgram->workFolder() + "/web.mp4";
    QVERIFY(ToolRun::run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    QStringLiteral("testsrc2=size=640x360:rate=25:duration=%1").arg(kSeconds), "-f",
                                    "lavfi", "-i", QStringLiteral("sine=duration=%1").arg(kSeconds), "-c:v", "mpeg4",
                                    "-q:v", "8", "-c:a", "aac", "-shortest", sFile}));
    QVERIFY(TestUser::giveTo(sFile));
    const QByteArray created = RawClient::sendJson(
        m_pProgram->port(), "POST", "/api/movies",
        QJsonDocument(QJsonObject{{"file", sFile}, {"preset", "480p"}}).toJson(QJsonDocument::Compact));
    QCOMPARE(RawClient::status(created), 201);
    const QString sName = QJsonDocument::fromJson(RawClient::body(created)).object().value("name").toString();
    const QString sFolder = m_pProgram->root() + "/" + sName;
    QTRY_VERIFY_WITH_TIMEOUT(m_pProgram->apiMovie(sName).value("segments").toInt() >= 2, 120000);

    const qint64 iFree = QStorageInfo(m_pProgram->root()).bytesAvailable();
    QVERIFY(TestFiles::write(m_pProgram->root() + "/filler.bin", QByteArray(iFree - 60 * 1024 * 1024, 'x')));
    QTRY_COMPARE_WITH_TIMEOUT(m_pProgram->apiMovie(sName).value("state").toString(), QStringLiteral("failed"), 30000);
    QCOMPARE(m_pProgram->apiMovie(sName).value("failure").toString(), QStringLiteral("disk full"));
    const QString sRetry = "/api/movies/" + sName + "/retry";
    QCOMPARE(m_pProgram->apiMovie(sName).value("retry").toString(), sRetry);
    const QHash<QString, WebMovieCheck::FileId> before = WebMovieCheck::segments(sFolder);
    QVERIFY(!before.isEmpty());

    // Still no room: refused, and nothing changes.
    QCOMPARE(RawClient::status(RawClient::sendJson(m_pProgram->port(), "POST", sRetry, "{}")), 507);
    QCOMPARE(m_pProgram->apiMovie(sName).value("state").toString(), QStringLiteral("failed"));

    QVERIFY(QFile::remove(m_pProgram->root() + "/filler.bin"));
    const QByteArray retried = RawClient::sendJson(m_pProgram->port(), "POST", sRetry, "{}");
    QCOMPARE(RawClient::status(retried), 202);
    const QJsonObject running = m_pProgram->apiMovie(sName);
    QVERIFY2(running.value("state").toString() != "failed", qPrintable(running.value("state").toString()));
    if (running.value("state").toString() != "complete")
        QCOMPARE(running.value("failure").toString(), QStringLiteral("disk full"));
    // A second retry while it runs has nothing to retry.
    QCOMPARE(RawClient::status(RawClient::sendJson(m_pProgram->port(), "POST", sRetry, "{}")), 409);

    QTRY_COMPARE_WITH_TIMEOUT(m_pProgram->apiMovie(sName).value("state").toString(), QStringLiteral("complete"), 300000);
    QCOMPARE(m_pProgram->apiMovie(sName).value("failure").type(), QJsonValue::Null);
    const QHash<QString, WebMovieCheck::FileId> after = WebMovieCheck::segments(sFolder);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key() + " was made again"));
    const QStringList problems = WebMovieCheck::problems(sFolder, kSeconds * 25);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

REELBEAM_TEST_MAIN(TestDiskFull)
#include "tst_diskfull.moc"
