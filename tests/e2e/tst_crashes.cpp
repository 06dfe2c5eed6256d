#include "processtable.h"
#include "programundertest.h"
#include "rawclient.h"
#include "testenvironment.h"
#include "testuser.h"
#include "toolrun.h"
#include "webmoviecheck.h"

#include "library/segmentplan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>

namespace {

// A small picture, so that each kill comes after a few segments and twenty
// of them still fall inside one movie.
constexpr int kClipSeconds = 600;
constexpr int kClipFrames = kClipSeconds * 25;
constexpr int kKills = 20;

} // namespace

// Crash safety: the server, and separately its encoder, killed with SIGKILL
// at random moments while a web movie is made, kKills times each. After each
// kill the work goes on (the server is started again; a killed encoder is
// started again by the server), and the movie completes whole: every planned
// segment once, no temporary file, each segment's first picture at its
// planned start, every frame of the input, files that parse. The seed of
// the moments is logged; REELBEAM_KILL_SEED repeats a run.
class TestCrashes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void killsAtRandomMoments_data();
    void killsAtRandomMoments();

private:
    QTemporaryDir m_clipDir;
    // The program of the running test, kept until cleanup() has logged its
    // output.
    std::unique_ptr<ProgramUnderTest> m_pProgram;
};

void TestCrashes::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg") && TestEnvironment::hasProgram("ffprobe"), "ffmpeg");
    REQUIRE_COMPONENT(TestUser::available(), "the unprivileged test account (REELBEAM_TEST_USER)");
    QVERIFY(m_clipDir.isValid());
    const QString sDuration = QString::number(kClipSeconds);
    QVERIFY(ToolRun::run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=160x90:rate=25:duration=" + sDuration, "-f", "lavfi", "-i",
                                    "sine=frequency=440:duration=" + sDuration, "-c:v", "libx264", "-preset",
                                    "ultrafast", "-g", "50", "-c:a", "aac", "-b:a", "32k", "-shortest",
                                    m_clipDir.filePath("clip.mp4")}));
}

void TestCrashes::cleanup()
{
    if (QTest::currentTestFailed() && m_pProgram)
        qWarning("server output:\n%s", m_pProgram->output().right(20000).constData());
    m_pProgram.reset();
}

void TestCrashes::killsAtRandomMoments_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("server") << true;
    QTest::newRow("encoder") << false;
}

void TestCrashes::killsAtRandomMoments()
{
    QFETCH(bool, server);
    const QByteArray seedText = qgetenv("REELBEAM_KILL_SEED");
    const quint32 iSeed = seedText.isEmpty() ? QRandomGenerator::global()->generate() : seedText.toUInt();
    qInfo("REELBEAM_KILL_SEED=%u", iSeed);
    QRandomGenerator random(iSeed);
    QElapsedTimer clock;
    clock.start();

    m_pProgram = std::make_unique<ProgramUnderTest>();
    ProgramUnderTest &program = *m_pProgram;
    const QString sClip = program.workFolder() + "/videos/clip.mp4";
    QVERIFY(QDir().mkpath(program.workFolder() + "/videos"));
    QVERIFY(QFile::copy(m_clipDir.filePath("clip.mp4"), sClip));
    QVERIFY(program.start({"--headless", "--verbose"}));
    QVERIFY(program.waitUntilAnswering());
    const QByteArray created = RawClient::sendJson(
        program.port(), "POST", "/api/movies",
        QJsonDocument(QJsonObject{{"file", sClip}, {"preset", "phone"}}).toJson(QJsonDocument::Compact));
    QCOMPARE(RawClient::status(created), 201);
    const QString sName = QJsonDocument::fromJson(RawClient::body(created)).object().value("name").toString();
    const QString sFolder = program.root() + "/" + sName;
    QCOMPARE(RawClient::status(RawClient::sendJson(program.port(), "PUT", "/api/movies/" + sName + "/position",
                                                   R"({"position":30})")),
             204);

    const auto made = [&sFolder] { return WebMovieCheck::segments(sFolder).size(); };
    for (int iKill = 0; iKill < kKills; ++iKill) {
        // A moment while the encoder works: after a segment more than at
        // the last kill, and a random part of a segment's making later.
        const qsizetype iMade = made();
        QTRY_VERIFY_WITH_TIMEOUT(made() > iMade || program.apiMovie(sName).value("state") == "failed", 120000);
        QVERIFY2(program.apiMovie(sName).value("state") != "failed",
                 qPrintable(program.apiMovie(sName).value("failure").toString()));
        QTest::qWait(int(random.bounded(400)));
        const int iPlanned = SegmentPlan::read(sFolder).count();
        const qsizetype iNow = made();
        QVERIFY2(iNow < iPlanned, qPrintable(QStringLiteral("complete after %1 kills").arg(iKill)));
        qInfo("kill %d at %d of %d segments, %.1f s", iKill + 1, int(iNow), iPlanned, clock.elapsed() / 1000.0);

        const qint64 iServer = program.process().processId();
        if (server) {
            const QList<ProcessTable::Entry> children = ProcessTable::descendants(iServer);
            program.process().kill();
            QVERIFY(program.process().waitForFinished(10000));
            for (const ProcessTable::Entry &child : children)
                QTRY_VERIFY2_WITH_TIMEOUT(!ProcessTable::alive(child.iPid), qPrintable(child.sName), 10000);
            QVERIFY(program.start({"--headless", "--verbose"}));
            QVERIFY(program.waitUntilAnswering());
        } else {
            qint64 iEncoder = 0;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (const ProcessTable::Entry &child : ProcessTable::descendants(iServer)) {
                        if (child.sName == "ffmpeg" && !child.bZombie)
                            iEncoder = child.iPid;
                    }
                    return iEncoder > 0;
                }(),
                30000);
            QCOMPARE(::kill(pid_t(iEncoder), SIGKILL), 0);
        }
    }

    QTRY_COMPARE_WITH_TIMEOUT(program.apiMovie(sName).value("state").toString(), QStringLiteral("complete"), 600000);
    qInfo("complete at %.1f s", clock.elapsed() / 1000.0);
    const QJsonObject movie = program.apiMovie(sName);
    QCOMPARE(movie.value("position").toDouble(), 30.0);
    const QStringList problems = WebMovieCheck::problems(sFolder, kClipFrames);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    qInfo("%d kills of the %s and a whole movie in %.1f s", kKills, server ? "server" : "encoder",
          clock.elapsed() / 1000.0);
}

REELBEAM_TEST_MAIN(TestCrashes)
#include "tst_crashes.moc"
