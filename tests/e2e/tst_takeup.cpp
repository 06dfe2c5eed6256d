#include "advertisedservices.h"
#include "processtable.h"
#include "programundertest.h"
#include "rawclient.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "testuser.h"
#include "toolrun.h"
#include "webmoviecheck.h"

#include "library/segmentplan.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Long enough that a 480p encode of it runs for a while on any machine, so
// that it can be stopped halfway.
constexpr int kClipSeconds = 90;
constexpr int kClipFrames = kClipSeconds * 25;

// The movie's status as the phones' movies command lists it.
QString phoneStatus(quint16 iPort, const QString &sName)
{
    const QJsonArray movies = QJsonDocument::fromJson(RawClient::body(RawClient::get(iPort, "/secure?command=movies")))
                                  .object().value("movies").toArray();
    for (const QJsonValue &movie : movies) {
        if (movie["name"].toString() == sName)
            return movie["status"].toString();
    }
    return QString();
}

} // namespace

// A web movie half made when the service ends, politely or killed, is
// taken up at the next start and completes, keeping what was made; a
// failed one is made again by a retry. The real program and ffmpeg.
class TestTakeUp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void halfMadeMovieCompletes_data();
    void halfMadeMovieCompletes();

private:
    // Starts the program on the clip; the movie's name once it is created.
    QString startWithMovie(const QString &sPreset);

    QTemporaryDir m_clipDir;
    // The program of the running test, kept until cleanup() has logged its
    // output.
    std::unique_ptr<ProgramUnderTest> m_pProgram;
};

void TestTakeUp::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg") && TestEnvironment::hasProgram("ffprobe"), "ffmpeg");
    REQUIRE_COMPONENT(TestUser::available(), "the unprivileged test account (REELBEAM_TEST_USER)");
    QVERIFY(m_clipDir.isValid());
    const QString sDuration = QString::number(kClipSeconds);
    QVERIFY(ToolRun::run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=854x480:rate=25:duration=" + sDuration, "-f", "lavfi", "-i",
                                    "sine=frequency=440:duration=" + sDuration, "-c:v", "mpeg4", "-q:v", "4",
                                    "-c:a", "aac", "-shortest", m_clipDir.filePath("clip.mp4")}));
}

void TestTakeUp::cleanup()
{
    if (QTest::currentTestFailed() && m_pProgram)
        qWarning("server output:\n%s", m_pProgram->output().right(20000).constData());
    m_pProgram.reset();
}

QString TestTakeUp::startWithMovie(const QString &sPreset)
{
    m_pProgram = std::make_unique<ProgramUnderTest>();
    ProgramUnderTest *pProgram = m_pProgram.get();
    const QString sClip = pProgram->workFolder() + "/videos/clip.mp4";
    // A subtitle file beside it, made into the movie's subs-0.vtt.
    if (!TestFiles::write(pProgram->workFolder() + "/videos/clip.srt", "1\n00:00:01,000 --> 00:00:03,000\nHello\n\n")
        || !QFile::copy(m_clipDir.filePath("clip.mp4"), sClip)
        || !pProgram->start({"--headless", "--verbose"}) || !pProgram->waitUntilAnswering())
        return QString();
    const QByteArray answer = RawClient::sendJson(
        pProgram->port(), "POST", "/api/movies",
        QJsonDocument(QJsonObject{{"file", sClip}, {"preset", sPreset}}).toJson(QJsonDocument::Compact));
    if (RawClient::status(answer) != 201) {
        qWarning("create: %s", answer.constData());
        return QString();
    }
    return QJsonDocument::fromJson(RawClient::body(answer)).object().value("name").toString();
}

void TestTakeUp::halfMadeMovieCompletes_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("polite stop") << false;
    QTest::newRow("killed") << true;
}

void TestTakeUp::halfMadeMovieCompletes()
{
    QFETCH(bool, killed);
    const QString sName = startWithMovie("480p");
    ProgramUnderTest &program = *m_pProgram;
    QVERIFY(!sName.isEmpty());
    const QString sFolder = program.root() + "/" + sName;
    QCOMPARE(RawClient::status(RawClient::sendJson(program.port(), "PUT", "/api/movies/" + sName + "/position",
                                                   R"({"position":12.5})")),
             204);
    QTRY_VERIFY_WITH_TIMEOUT(program.apiMovie(sName).value("segments").toInt() >= 3, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(sFolder + "/subs-0.vtt") && QFileInfo::exists(sFolder + "/poster.jpg"),
                             60000);

    const qint64 iPid = program.process().processId();
    const QList<ProcessTable::Entry> children = ProcessTable::descendants(iPid);
    if (killed) {
        program.process().kill();
        QVERIFY(program.process().waitForFinished(10000));
        // Nothing the killed service started goes on: its encoder, its
        // subtitle runs, its advertisement.
        for (const ProcessTable::Entry &child : children)
            QTRY_VERIFY2_WITH_TIMEOUT(!ProcessTable::alive(child.iPid), qPrintable(child.sName), 10000);
    } else {
        QVERIFY(program.quit());
        QVERIFY2(!QFileInfo::exists(sFolder + "/failed.txt"), TestFiles::read(sFolder + "/failed.txt").constData());
    }
    const QHash<QString, WebMovieCheck::FileId> before = WebMovieCheck::madeFiles(sFolder);
    const int iPlanned = SegmentPlan::read(sFolder).count();
    const qsizetype iMade = WebMovieCheck::segments(sFolder).size();
    QVERIFY2(iMade >= 3 && iMade < iPlanned,
             qPrintable(QStringLiteral("%1 of %2 segments made when it stopped").arg(iMade).arg(iPlanned)));

    // The next start takes it up: the phones and the web player see it in
    // progress again, then complete.
    QVERIFY(program.start({"--headless", "--verbose"}));
    QVERIFY(program.waitUntilAnswering());
    const QString sState = program.apiMovie(sName).value("state").toString();
    QVERIFY2(sState == "transcoding" || sState == "queued" || sState == "complete", qPrintable(sState));
    QVERIFY(phoneStatus(program.port(), sName) != "failed");
    // Advertised once, under its own name: no advertisement of the ended
    // service is left to collide with.
    QTRY_COMPARE_WITH_TIMEOUT(AdvertisedServices::names(), QStringList{"program-test"}, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(program.apiMovie(sName).value("state").toString(), QStringLiteral("complete"), 300000);
    const QJsonObject movie = program.apiMovie(sName);
    QCOMPARE(movie.value("failure").type(), QJsonValue::Null);
    QCOMPARE(movie.value("position").toDouble(), 12.5);
    QVERIFY(RawClient::body(RawClient::get(program.port(), "/" + sName + "/stream.m3u8")).contains("#EXT-X-ENDLIST"));
    QCOMPARE(phoneStatus(program.port(), sName), QStringLiteral("complete"));

    // What was made before is kept as it was, never made again.
    const QHash<QString, WebMovieCheck::FileId> after = WebMovieCheck::madeFiles(sFolder);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key() + " was made again"));
    const QStringList problems = WebMovieCheck::problems(sFolder, kClipFrames);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QVERIFY(program.output().contains(("ENCODER taking up " + sFolder + " again").toUtf8()));
}

REELBEAM_TEST_MAIN(TestTakeUp)
#include "tst_takeup.moc"
