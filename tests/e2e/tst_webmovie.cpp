#include "programundertest.h"
#include "rawclient.h"
#include "testenvironment.h"
#include "testuser.h"
#include "toolrun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace {

constexpr int kClipSeconds = 20;
constexpr int kClipFrames = kClipSeconds * 25;
constexpr int kSegments = kClipSeconds / 2;

// The time of a file's first video frame, in seconds; NaN when unreadable.
double firstVideoTime(const QString &sFile)
{
    QByteArray out;
    if (!ToolRun::run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-read_intervals",
                             "%+#1", "-of", "csv=p=0", sFile},
                 &out))
        return std::nan("");
    bool bOk = false;
    // "16.000000," and perhaps more fields after the comma.
    const double dTime = out.trimmed().split('\n').first().split(',').first().toDouble(&bOk);
    return bOk ? dTime : std::nan("");
}

// The sum of a playlist's "#EXTINF:" durations.
double listedSeconds(const QByteArray &playlist)
{
    static const QRegularExpression entry(QStringLiteral("^#EXTINF:([0-9.]+),"), QRegularExpression::MultilineOption);
    double dSeconds = 0;
    QRegularExpressionMatchIterator it = entry.globalMatch(QString::fromUtf8(playlist));
    while (it.hasNext())
        dSeconds += it.next().captured(1).toDouble();
    return dSeconds;
}

// The segment names a playlist lists, in order.
QStringList listedNames(const QByteArray &playlist)
{
    QStringList names;
    for (const QByteArray &line : playlist.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            names << QString::fromUtf8(line);
    }
    return names;
}

QStringList segmentNames(int iCount)
{
    QStringList names;
    for (int i = 1; i <= iCount; ++i)
        names << QStringLiteral("stream-%1.ts").arg(i, 3, 10, QLatin1Char('0'));
    return names;
}

// A transport stream: whole 188-byte packets, each starting with 0x47.
bool isTransportStream(const QByteArray &data)
{
    if (data.isEmpty() || data.size() % 188 != 0)
        return false;
    for (qsizetype i = 0; i < data.size(); i += 188) {
        if (data.at(i) != 0x47)
            return false;
    }
    return true;
}

} // namespace

// The program with the real ffmpeg: a movie made for the web player through
// POST /api/movies, seen by the web player (the whole movie from the start,
// any segment on request) and by the phones (their listing, playlists and
// segments, as for VLC's movies).
class TestWebMovie : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void phonesSeeAWebMovie();
    void segmentAheadIsMadeOnRequest();

private:
    QByteArray get(const QString &sTarget);
    // The movie's name and stream address from a 201, or empty.
    QJsonObject create(const QString &sPreset);
    QString phoneStatus(const QString &sName);

    ProgramUnderTest m_program;
    QString m_sClip;
};

void TestWebMovie::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffprobe"), "ffprobe");
    REQUIRE_COMPONENT(TestUser::available(), "the unprivileged test account (REELBEAM_TEST_USER)");
    // A 720p clip in a codec that every preset encodes, with a tone: the
    // program decodes and scales it, so that its transcode takes a while.
    const QString sVideos = m_program.workFolder() + "/videos";
    QVERIFY(QDir().mkpath(sVideos));
    m_sClip = sVideos + "/web clip.mp4";
    const QString sDuration = QString::number(kClipSeconds);
    QVERIFY(ToolRun::run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=1280x720:rate=25:duration=" + sDuration, "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=" + sDuration, "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac",
                               "-shortest", m_sClip}));
    QVERIFY(m_program.start({"--verbose"}));
    QVERIFY2(m_program.waitUntilAnswering(), m_program.output().right(4000).constData());
}

void TestWebMovie::cleanup()
{
    if (QTest::currentTestFailed()) {
        qWarning("server output:\n%s", m_program.output().right(60000).constData());
        for (const QString &sFolder : QDir(m_program.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            qWarning("%s: %s", qPrintable(sFolder),
                     qPrintable(QDir(m_program.root() + "/" + sFolder).entryList(QDir::Files).join(' ')));
            QFile log(m_program.root() + "/" + sFolder + "/errVLC.log");
            if (log.open(QIODevice::ReadOnly))
                qWarning("%s/errVLC.log:\n%s", qPrintable(sFolder), log.readAll().right(3000).constData());
        }
    }
}

void TestWebMovie::cleanupTestCase()
{
    if (m_program.process().state() != QProcess::NotRunning && !m_program.quit())
        m_program.process().kill();
}

QByteArray TestWebMovie::get(const QString &sTarget)
{
    return RawClient::get(m_program.port(), sTarget, 60000);
}

QJsonObject TestWebMovie::create(const QString &sPreset)
{
    const QByteArray body = QJsonDocument(QJsonObject{{"file", m_sClip}, {"preset", sPreset}}).toJson(QJsonDocument::Compact);
    const RawClient::Result result = RawClient::exchange(m_program.port(),
        "POST /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body,
        60000);
    if (RawClient::headerLines(result.data).value(0) != "HTTP/1.1 201 Created") {
        qWarning("create: %s", result.data.constData());
        return {};
    }
    return QJsonDocument::fromJson(RawClient::body(result.data)).object();
}

QString TestWebMovie::phoneStatus(const QString &sName)
{
    const QJsonArray movies = QJsonDocument::fromJson(RawClient::body(get("/secure?command=movies")))
                                  .object().value("movies").toArray();
    for (const QJsonValue &movie : movies) {
        if (movie["name"].toString() == sName)
            return movie["status"].toString();
    }
    return QString();
}

// The web player gets the whole movie from the first moment; the phones see
// the movie grow from its first segment on, as a VLC movie, and then a
// complete, playable movie.
void TestWebMovie::phonesSeeAWebMovie()
{
    const QJsonObject created = create("phone");
    const QString sName = created["name"].toString();
    QVERIFY(!sName.isEmpty());
    const QString sEncoded = QString::fromLatin1(QUrl::toPercentEncoding(sName));
    QCOMPARE(created["stream"].toString(), "/api/movies/" + sEncoded + "/stream.m3u8");
    QCOMPARE(created["playlist"].toString(), "/" + sEncoded + "/stream.m3u8");

    // The whole movie, before (nearly) anything of it is made.
    const QByteArray whole = get(created["stream"].toString());
    QCOMPARE(RawClient::headerLines(whole).value(0), QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(RawClient::headerLines(whole).contains("Content-Type: application/vnd.apple.mpegurl"));
    const QByteArray wholeBody = RawClient::body(whole);
    QVERIFY2(wholeBody.startsWith("#EXTM3U\n") && wholeBody.contains("\n#EXT-X-PLAYLIST-TYPE:VOD\n")
                 && wholeBody.endsWith("#EXT-X-ENDLIST\n"),
             wholeBody.constData());
    QVERIFY2(std::abs(listedSeconds(wholeBody) - kClipSeconds) < 0.1, wholeBody.constData());
    QCOMPARE(listedNames(wholeBody), segmentNames(kSegments));

    // While it runs, the phones get what exists from the first segment on,
    // never an end tag: the short playlist (a new tag) names the first
    // segment once it is whole, the full one (a tag asked for often) every
    // segment from the first on that exists.
    bool bSawRunning = false;
    QString sStatus;
    QString sProblem;
    int iTag = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            sStatus = phoneStatus(sName);
            if (!sStatus.startsWith("segments-"))
                return sStatus == "complete" || sStatus == "failed";
            const QByteArray shortList = RawClient::body(get(QStringLiteral("/%1/stream.m3u8?tag=t%2").arg(sEncoded).arg(++iTag)));
            QByteArray fullList;
            for (int i = 0; i < 5; ++i)
                fullList = RawClient::body(get("/" + sEncoded + "/stream.m3u8?tag=full"));
            if (fullList.contains("#EXT-X-ENDLIST")) {
                // It may have completed meanwhile.
                return phoneStatus(sName) == "complete";
            }
            bSawRunning = true;
            const QStringList shortNames = listedNames(shortList);
            const QStringList fullNames = listedNames(fullList);
            if (shortList.contains("#EXT-X-ENDLIST") || (!shortNames.isEmpty() && shortNames != QStringList{"stream-001.ts"}))
                sProblem = "short playlist: " + QString::fromUtf8(shortList);
            else if (fullNames != segmentNames(int(fullNames.size())))
                sProblem = "full playlist: " + QString::fromUtf8(fullList);
            for (const QString &sSegment : fullNames) {
                if (sProblem.isEmpty() && !isTransportStream(RawClient::body(get("/" + sEncoded + "/" + sSegment))))
                    sProblem = "listed but not whole: " + sSegment;
            }
            return !sProblem.isEmpty();
        }(),
        180000);
    QVERIFY2(sProblem.isEmpty(), qPrintable(sProblem));
    QCOMPARE(sStatus, QStringLiteral("complete"));
    if (!bSawRunning)
        qWarning("the transcode ended before the phones' listing showed it running");

    // Complete: the catalogue marked it, and the phones' playlist is the
    // whole movie, every segment whole.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_program.root() + "/" + sName + "/complete.txt"), 30000);
    const QByteArray full = RawClient::body(get("/" + sEncoded + "/stream.m3u8"));
    QVERIFY2(full.endsWith("#EXT-X-ENDLIST\n"), full.constData());
    QCOMPARE(listedNames(full), segmentNames(kSegments));
    QVERIFY2(std::abs(listedSeconds(full) - kClipSeconds) < 0.1, full.constData());
    for (const QString &sSegment : listedNames(full)) {
        const QByteArray answer = get("/" + sEncoded + "/" + sSegment);
        QCOMPARE(RawClient::headerLines(answer).value(0), QByteArray("HTTP/1.1 200 Ok"));
        QVERIFY2(isTransportStream(RawClient::body(answer)), qPrintable(sSegment));
        // The web player's route serves the same bytes.
        QCOMPARE(RawClient::body(get("/api/movies/" + sEncoded + "/" + sSegment)), RawClient::body(answer));
    }
    // Every frame, through the phones' playlist.
    QCOMPARE(ToolRun::videoFrames(QStringLiteral("http://127.0.0.1:%1/%2/stream.m3u8").arg(m_program.port()).arg(sEncoded)),
             kClipFrames);
    QVERIFY(QDir(m_program.root() + "/" + sName).entryList({"*.tmp"}, QDir::Files).isEmpty());

    // The web player's playlist has not changed, and the listing says all is made.
    QCOMPARE(RawClient::body(get(created["stream"].toString())), wholeBody);
    const QJsonObject movie = m_program.apiMovie(sName);
    QCOMPARE(movie["state"].toString(), QStringLiteral("complete"));
    QCOMPARE(movie["segments"].toInt(), kSegments);
    QCOMPARE(movie["progress"].toDouble(), 1.0);
    const QJsonArray made = movie["made"].toArray();
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.at(0)[0].toDouble(), 0.0);
    QVERIFY(std::abs(made.at(0)[1].toDouble() - kClipSeconds) < 0.1);
    QCOMPARE(movie["copies"], QJsonValue(false));
}

// A segment near the end, asked for right after the create: the answer
// waits while the encoder moves there, and the segment starts where the
// plan says.
void TestWebMovie::segmentAheadIsMadeOnRequest()
{
    const QJsonObject created = create("phone");
    const QString sName = created["name"].toString();
    QVERIFY(!sName.isEmpty());
    const QString sEncoded = QString::fromLatin1(QUrl::toPercentEncoding(sName));
    // The last but one; its file number counts from 1.
    const int iNumber = kSegments - 1;
    const QString sSegment = QStringLiteral("stream-%1.ts").arg(iNumber, 3, 10, QLatin1Char('0'));

    const QByteArray answer = get("/api/movies/" + sEncoded + "/" + sSegment);
    QCOMPARE(RawClient::headerLines(answer).value(0), QByteArray("HTTP/1.1 200 Ok"));
    QVERIFY(RawClient::headerLines(answer).contains("Content-Type: video/mp2t"));
    const QByteArray data = RawClient::body(answer);
    QVERIFY(isTransportStream(data));
    const QString sCopy = m_program.workFolder() + "/ahead.ts";
    QFile copy(sCopy);
    QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(data) == data.size());
    copy.close();
    // It starts where the plan says (2 s a segment), within one frame.
    const double dStart = firstVideoTime(sCopy);
    QVERIFY2(std::abs(dStart - 2.0 * (iNumber - 1)) <= 0.04, qPrintable(QString::number(dStart)));

    // Then every other segment is made once, and the movie completes.
    QTRY_COMPARE_WITH_TIMEOUT(phoneStatus(sName), QStringLiteral("complete"), 180000);
    QCOMPARE(QDir(m_program.root() + "/" + sName).entryList({"stream-*.ts"}, QDir::Files), segmentNames(kSegments));
    QCOMPARE(RawClient::body(get("/api/movies/" + sEncoded + "/" + sSegment)), data);
}

REELBEAM_TEST_MAIN(TestWebMovie)
#include "tst_webmovie.moc"
