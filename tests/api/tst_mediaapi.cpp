/*
 * Checks the answers of the media, poster, movie file, create and listing endpoints by handing
 * each one a request directly, with no server in between. A set of real files, FIFOs, links and
 * movie folders is laid out once in a temporary folder, and the tests share it along with one
 * poster cache, one movie catalogue and one transcode queue. An answer is either complete at once
 * (Bytes) or pending, in which case AnswerProbe::settled waits for the final one; several tests
 * check which of the two they got, because that shows whether work was started. What one test
 * leaves in the shared cache or folders is seen by the next, so tests restore what they add or
 * count on the order of the slots.
 */
#include "answerprobe.h"
#include "api/createapiendpoint.h"
#include "api/mediaapiendpoint.h"
#include "api/moviefilesapiendpoint.h"
#include "api/movieroutes.h"
#include "api/moviesapiendpoint.h"
#include "api/posterapiendpoint.h"
#include "api/posterwait.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "http/pendinganswer.h"
#include "http/responsewriter.h"
#include "library/moviefolder.h"
#include "library/moviecatalogue.h"
#include "library/subtitletracks.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "transcode/transcodequeue.h"
#include "media/postercache.h"
#include "routedanswer.h"
#include "transcode/seekabletranscode.h"
#include "transcode/transcodesettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

// GET requests carry the JSON content type too, with an empty body; only the create test passes
// one.
HttpRequest apiRequest(const QString &sMethod, const QString &sTarget, const QByteArray &body = QByteArray())
{
    return HttpRequest(sMethod, sTarget, {{"host", "127.0.0.1"}, {"content-type", "application/json"}}, body);
}

// Encodes slashes and control characters as well: "/" becomes %2F and a line feed %0A. The result
// is plain ASCII, so fromLatin1 loses nothing. Rows that need particular encoded bytes write their
// query by hand instead.
QString fileQuery(const QString &sPath)
{
    return QStringLiteral("?file=") + QString::fromLatin1(QUrl::toPercentEncoding(sPath));
}

// The head as a client receives it, the date left out.
QByteArray stableHead(const HttpAnswer &answer)
{
    // The match stops before the carriage return, so the line ending after the date stays and is
    // still compared with the rest of the head.
    QString sHead = QString::fromLatin1(ResponseWriter::head(answer));
    sHead.replace(QRegularExpression(QStringLiteral("\r\nDate: [^\r]*")), QStringLiteral("\r\nDate: *"));
    return sHead.toLatin1();
}

// The expected counterpart of stableHead, with the same "*" for the date. The two are compared
// byte for byte, so the order of the headers and the blank line at the end count as much as their
// values. The status is code and phrase together, as in "200 OK".
QByteArray headOf(const char *status, const QByteArray &type, qint64 iLength, const QByteArray &cacheControl)
{
    return QByteArray("HTTP/1.1 ") + status + "\r\nDate: *\r\nContent-Type: " + type + "\r\nContent-Length: "
        + QByteArray::number(iLength) + "\r\nCache-Control: " + cacheControl
        + "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
}

const QByteArray kMpegUrl = "application/vnd.apple.mpegurl";
const QByteArray kWebVtt = "text/vtt; charset=utf-8";
const QByteArray kJpeg = "image/jpeg";
// Written into Web's folder as it stands and expected back unchanged. It names one subtitle track,
// in line with the single track that initTestCase writes for Web.
const QByteArray kMaster = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\","
                           "LANGUAGE=\"en\",DEFAULT=NO,AUTOSELECT=YES,FORCED=NO,URI=\"subs-0.m3u8\"\n"
                           "#EXT-X-STREAM-INF:BANDWIDTH=800000,SUBTITLES=\"subs\"\nstream.m3u8\n";
// A movie's master without subtitle tracks: its stream alone.
const QByteArray kPlainMaster = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-STREAM-INF:BANDWIDTH=2000000\nstream.m3u8\n";
const QByteArray kSubsPlaylist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                 "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:3.000,\nsubs-0.vtt\n#EXT-X-ENDLIST\n";
const QByteArray kWebVttFile = "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:0,LOCAL:00:00:00.000\n\n"
                               "00:00:01.000 --> 00:00:02.000\nHello\n";
// Only the opening bytes are a JPEG's; the rest is filler, which will do because these files are
// sent and never decoded here. Poster and sheet differ in letter and in length (604 and 904
// bytes), so sending one for the other fails on both head and body.
const QByteArray kPoster = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(600, 'P');
const QByteArray kSheet = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(900, 'S');
const QByteArray kThumbs = "WEBVTT\n\n00:00:00.000 --> 00:00:10.000\nthumbs-0.jpg#xywh=0,0,160,90\n";

} // namespace

// /api/media, /api/poster and a movie's master, subtitles and pictures,
// each given a request alone. The files:
//   v/      clip.mkv (ffmpeg: H.264, audio 1 "eng" and 2 "fra", SubRip 3
//           "eng", 3 s) with clip.fr.srt beside it; notes.mkv (text);
//           notes.txt; .hidden.mkv; fifo.mp4 (a FIFO); folder.mp4/; links:
//           zero.mp4 -> /dev/zero, proc.mp4 -> /proc/self/stat,
//           broken.mp4 -> nothing
//   root/   Web/: a web movie with every file (subs-1.vtt a link out of the
//           root, subs-2.vtt, thumbs-1.jpg and master's neighbour FIFOs);
//           Vlc/: a VLC movie of clip.mkv, no master and no poster;
//           FifoPoster/: poster.jpg is a FIFO; Notes/: its input is a
//           text file named .mkv
class TestMediaApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other slots and runs none of them if it fails. The rest run in
    // the order they are declared here, which posterOfARealVideo depends on for its count of
    // cached posters.
    void initTestCase();
    void refusedPaths_data();
    void refusedPaths();
    void notAVideo();
    void mediaOfARealVideo();
    void posterOfARealVideo();
    void movieFiles_data();
    void movieFiles();
    void movieHostileNames_data();
    void movieHostileNames();
    void moviePosterMade();
    void moviePosterRefused_data();
    void moviePosterRefused();
    void createStreams_data();
    void createStreams();
    void listing();
    void planReadAgainOnceChanged();

private:
    QString videos() const { return m_dir.filePath(QStringLiteral("v")); }
    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString clip() const { return videos() + QStringLiteral("/clip.mkv"); }
    // False where ffmpeg was not found, since the clip is then never made. The path from clip() is
    // used even so, in params.txt files and in requests that are refused before the file matters.
    bool hasClip() const { return QFileInfo::exists(clip()); }
    // The cache folder's files that are posters (not failure markers).
    QStringList cachedPosters() const;
    HttpAnswer movieFile(const QString &sTarget, int iMaxWaitMs = 1000);

    // Declared first so that it is destroyed last: the cache, the catalogue and the queue are gone
    // before the folder they work in is removed.
    QTemporaryDir m_dir;
    // Shared by all tests, so posters and remembered failures carry over from one test to the
    // next.
    std::unique_ptr<PosterCache> m_pPosters;
    std::unique_ptr<MovieCatalogue> m_pMovies;
    // Has a root folder of its own, apart from root(), so that createStreams can check that
    // nothing at all was created there.
    std::unique_ptr<TranscodeQueue> m_pCreator;
};

void TestMediaApi::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString sVideos = videos();
    QVERIFY(QDir().mkpath(sVideos + "/folder.mp4"));
    QVERIFY(TestFiles::write(sVideos + "/notes.mkv", "These are notes, not a film.\n"));
    QVERIFY(TestFiles::write(sVideos + "/notes.txt", "notes"));
    QVERIFY(TestFiles::write(sVideos + "/.hidden.mkv", "hidden"));
    // Opening a FIFO for reading blocks until something opens it for writing, and nothing here
    // ever does. Code that opened this file before checking its kind would hang instead of
    // answering.
    QVERIFY(::mkfifo(QFile::encodeName(sVideos + "/fifo.mp4").constData(), 0600) == 0);
    QVERIFY(QFile::link("/dev/zero", sVideos + "/zero.mp4"));
    QVERIFY(QFile::link("/proc/self/stat", sVideos + "/proc.mp4"));
    // The target is never created, so the link itself exists while what it points to does not.
    QVERIFY(QFile::link(sVideos + "/nothing.mp4", sVideos + "/broken.mp4"));
    // One cue from second 1 to second 2, inside the clip's 3 seconds. The same text serves as the
    // sidecar and as the track that ffmpeg embeds.
    const QByteArray srt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n";
    QVERIFY(TestFiles::write(sVideos + "/clip.fr.srt", srt));
    QVERIFY(TestFiles::write(m_dir.filePath("embedded.srt"), srt));
    // Without ffmpeg the rest of the layout is still made, and the tests that need the clip ask
    // for it through hasClip().
    if (!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        QProcess ffmpeg;
        // The order of the -map options fixes the stream indexes that later tests rely on: 0 is
        // the video, 1 the 440 Hz tone tagged "eng", 2 the 880 Hz tone tagged "fra" and 3 the
        // subtitles. The sine sources are mono, hence the one channel expected of each audio
        // stream. Changing the order or adding an input shifts the expected values in
        // mediaOfARealVideo and createStreams_data.
        ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i", "sine=f=440:d=3",
                                "-f", "lavfi", "-i", "sine=f=880:d=3", "-i", m_dir.filePath("embedded.srt"), "-map",
                                "0", "-map", "1", "-map", "2", "-map", "3", "-c:v", "libx264", "-c:a", "aac", "-c:s",
                                "srt", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fra",
                                "-metadata:s:s:0", "language=eng", clip()});
        // waitForFinished also returns false when the program could not be started or took longer
        // than a minute, so the exit code is only looked at after a finished run.
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    }

    const QString sRoot = root();
    const QString sWeb = sRoot + "/Web";
    QVERIFY(QDir().mkpath(sWeb));
    // The audio stream is written as text, "2", while the listing is expected to give it as the
    // number 2.
    QVERIFY(MovieFolder::writeParams(sWeb, {{"file", clip()}, {"preset", "phone"}, {"audio", "2"}}));
    QVERIFY(TestFiles::write(sWeb + "/whole.m3u8", "#EXTM3U\n#EXTINF:2.000,\nstream-001.ts\n#EXT-X-ENDLIST\n"));
    QVERIFY(TestFiles::write(sWeb + "/master.m3u8", kMaster));
    // The track list holds a single entry, which the listing test expects back as language "en"
    // and name "English".
    SubtitleTracks::Track english;
    english.sLanguage = QStringLiteral("en");
    english.sName = QStringLiteral("English");
    SubtitleTracks::write(sWeb, {english});
    QVERIFY(TestFiles::write(sWeb + "/subs-0.m3u8", kSubsPlaylist));
    QVERIFY(TestFiles::write(sWeb + "/subs-0.vtt", kWebVttFile));
    // Lies beside root/, not in it, and holds the same text as subs-0.vtt. The target of the link
    // exists and can be read, so a 404 for it cannot come from a missing file.
    QVERIFY(TestFiles::write(m_dir.filePath("outside.vtt"), kWebVttFile));
    QVERIFY(QFile::link(m_dir.filePath("outside.vtt"), sWeb + "/subs-1.vtt"));
    QVERIFY(::mkfifo(QFile::encodeName(sWeb + "/subs-2.vtt").constData(), 0600) == 0);
    QVERIFY(TestFiles::write(sWeb + "/poster.jpg", kPoster));
    QVERIFY(TestFiles::write(sWeb + "/thumbs.vtt", kThumbs));
    QVERIFY(TestFiles::write(sWeb + "/thumbs-0.jpg", kSheet));
    QVERIFY(::mkfifo(QFile::encodeName(sWeb + "/thumbs-1.jpg").constData(), 0600) == 0);
    QVERIFY(QFile::link(m_dir.filePath("outside.vtt"), sWeb + "/thumbs-2.jpg"));

    // No mkpath comes before these writes, unlike for Web: they count on TestFiles::write to make
    // the movie's folder.
    QVERIFY(TestFiles::write(sRoot + "/Vlc/params.txt", QStringLiteral(R"({ "file": "%1" })").arg(clip()).toUtf8()));
    QVERIFY(TestFiles::write(sRoot + "/Vlc/stream.m3u8", AnswerProbe::vlcPlaylist({"stream-001.ts"}, false)));
    QVERIFY(TestFiles::write(sRoot + "/FifoPoster/params.txt", QStringLiteral(R"({ "file": "%1" })").arg(clip()).toUtf8()));
    QVERIFY(::mkfifo(QFile::encodeName(sRoot + "/FifoPoster/poster.jpg").constData(), 0600) == 0);
    QVERIFY(TestFiles::write(sRoot + "/Notes/params.txt",
                             QStringLiteral(R"({ "file": "%1/notes.mkv" })").arg(sVideos).toUtf8()));
    // A movie whose input exists and has a video's ending but is a hidden file, for
    // moviePosterRefused.
    QVERIFY(TestFiles::write(sRoot + "/Hidden/params.txt",
                             QStringLiteral(R"({ "file": "%1/.hidden.mkv" })").arg(sVideos).toUtf8()));
    // A plain file where a movie folder would be, to be asked for as if it were a movie.
    QVERIFY(TestFiles::write(sRoot + "/afile", "x"));

    // The cache lies outside root/, so its folder cannot turn up as a movie in the catalogue.
    m_pPosters = std::make_unique<PosterCache>(m_dir.filePath(QStringLiteral("cache/posters")));
    // Built only after every movie folder is in place, so that its scan finds them all.
    m_pMovies = std::make_unique<MovieCatalogue>(sRoot);
    // The scan ends some time after the constructor returns; QTRY_VERIFY keeps the event loop
    // running while it waits for that.
    QTRY_VERIFY(m_pMovies->isScanned());
    TranscodeSettings transcode;
    transcode.sRootFolder = m_dir.filePath(QStringLiteral("createRoot"));
    QVERIFY(QDir().mkpath(transcode.sRootFolder));
    m_pCreator = std::make_unique<TranscodeQueue>(transcode);
}

QStringList TestMediaApi::cachedPosters() const
{
    // The System and Hidden filters also bring in FIFOs, broken links and names with a leading
    // dot, so a stray entry of that kind ending in .jpg shows too. The list comes sorted by name,
    // which lets a list taken before and one taken after be compared directly.
    return QDir(m_pPosters->folder()).entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::System | QDir::Hidden);
}

// Sends a GET through the routes of a movie's files instead of calling the endpoint directly. The
// endpoint lives only for this call, so a pending answer has to settle after it is gone; the cache
// and the queue it was given live on in the test object.
HttpAnswer TestMediaApi::movieFile(const QString &sTarget, int iMaxWaitMs)
{
    MovieFilesApiEndpoint endpoint(root(), m_pCreator.get(), m_pPosters.get(), iMaxWaitMs);
    const QStringList routes = {MovieRoutes::Master,  MovieRoutes::SubtitlePlaylist, MovieRoutes::SubtitleText,
                                MovieRoutes::Poster,  MovieRoutes::Thumbnails,       MovieRoutes::ThumbnailSheet};
    return routedAnswer(&endpoint, routes, apiRequest(QStringLiteral("GET"), sTarget));
}

// Paths that browse would never list: refused at once by both routes, with
// the reason, before anything is opened, probed or cached.
void TestMediaApi::refusedPaths_data()
{
    // The query is appended as it stands to both addresses, so each row checks the two endpoints
    // against the same status and reason.
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    const QString sVideos = videos();
    const QString sClean = QStringLiteral("Path is not absolute and clean");
    const QString sNotRegular = TranscodeQueue::NotRegularReason;
    QTest::newRow("no file") << QString() << 400 << "\"file\" must be a path";
    QTest::newRow("empty") << "?file=" << 400 << "\"file\" must be a path";
    QTest::newRow("relative") << "?file=v/clip.mkv" << 400 << sClean;
    // This path and the next two would lead to the real clip if they were resolved. They are
    // refused for how they are written, not for what they point to.
    QTest::newRow("dot dot") << fileQuery(sVideos + "/../v/clip.mkv") << 400 << sClean;
    QTest::newRow("dot") << fileQuery(sVideos + "/./clip.mkv") << 400 << sClean;
    QTest::newRow("double slash") << fileQuery(sVideos + "//clip.mkv") << 400 << sClean;
    QTest::newRow("trailing slash") << fileQuery(sVideos + "/folder.mp4/") << 400 << sClean;
    // No file has this name, yet the answer is 400 and not 404: the form of the path is judged
    // before the file is looked up. The same holds for the other control characters and for "no
    // ending" and "only an ending".
    QTest::newRow("line feed") << fileQuery(sVideos + "/clip\n.mkv") << 400 << "Control character in path";
    // Cut at the NUL, the path would end in clip.mkv and name a real video.
    QTest::newRow("nul") << "?file=" + sVideos + "/clip.mkv%00.mkv" << 400 << "Control character in path";
    // C2 85 is the UTF-8 form of U+0085, a control character above the ASCII range, so a check for
    // codes below 32 alone would let it pass.
    QTest::newRow("c1 control") << "?file=" + sVideos + "/clip%C2%85.mkv" << 400 << "Control character in path";
    QTest::newRow("not a video's name") << fileQuery(sVideos + "/notes.txt") << 400 << "Not a video file";
    QTest::newRow("no ending") << fileQuery(sVideos + "/mkv") << 400 << "Not a video file";
    QTest::newRow("the folder") << fileQuery(sVideos) << 400 << "Not a video file";
    QTest::newRow("hidden") << fileQuery(sVideos + "/.hidden.mkv") << 400 << "Hidden file";
    QTest::newRow("only an ending") << fileQuery(sVideos + "/.mkv") << 400 << "Hidden file";
    QTest::newRow("folder named .mp4") << fileQuery(sVideos + "/folder.mp4") << 400 << sNotRegular;
    QTest::newRow("fifo named .mp4") << fileQuery(sVideos + "/fifo.mp4") << 400 << sNotRegular;
    QTest::newRow("link to a device") << fileQuery(sVideos + "/zero.mp4") << 400 << sNotRegular;
    // The kernel reports this target as a regular file, unlike the device above, and it must still
    // be refused with the same reason.
    QTest::newRow("link into /proc") << fileQuery(sVideos + "/proc.mp4") << 400 << sNotRegular;
    // Treated like a file that is not there, although the link itself is.
    QTest::newRow("broken link") << fileQuery(sVideos + "/broken.mp4") << 404 << "File not found";
    QTest::newRow("missing") << fileQuery(sVideos + "/nothing.mkv") << 404 << "File not found";
}

void TestMediaApi::refusedPaths()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, reason);

    const QStringList before = cachedPosters();
    MediaApiEndpoint media;
    PosterApiEndpoint poster(m_pPosters.get(), 1000);
    for (const QString &sTarget : {"/api/media" + query, "/api/poster" + query}) {
        // Answered at once: nothing was opened that could block.
        const HttpAnswer answer = sTarget.startsWith(QLatin1String("/api/media"))
            ? media.answer(apiRequest("GET", sTarget))
            : poster.answer(apiRequest("GET", sTarget));
        // A pending answer here would mean that a probe or a poster had been started for a path
        // that should have been refused.
        QCOMPARE(answer.kind(), HttpAnswer::Kind::Bytes);
        QCOMPARE(answer.status(), status);
        QCOMPARE(answer.contentType(), QByteArray("application/json"));
        QCOMPARE(answer.body(), QJsonDocument(QJsonObject{{"errorMessage", reason}}).toJson(QJsonDocument::Compact));
    }
    // Checked after every row, but it tells most in the FIFO's own: a poster begun for it could
    // still be waiting on the open after the answer had been sent.
    QVERIFY(!m_pPosters->isMaking(m_pPosters->posterPath(videos() + "/fifo.mp4")));
    QCOMPARE(cachedPosters(), before);
}

// A text file with a video's name: the probe finds no video (415), and the
// poster cache keeps no picture of it, only the memory of the failure,
// which answers the next request at once.
void TestMediaApi::notAVideo()
{
    const QString sNotes = videos() + "/notes.mkv";
    MediaApiEndpoint media;
    const std::optional<HttpAnswer> probed = AnswerProbe::settled(this, media.answer(apiRequest("GET", "/api/media" + fileQuery(sNotes))));
    // QVERIFY returns from the test when no answer came, so the optional is never dereferenced
    // while empty. The other uses of settled follow the same pattern.
    QVERIFY(probed);
    QCOMPARE(probed->status(), 415);
    QCOMPARE(probed->body(), QByteArray(R"({"errorMessage":"Not a video file"})"));

    const QStringList before = cachedPosters();
    PosterApiEndpoint poster(m_pPosters.get(), 5000);
    const std::optional<HttpAnswer> first = AnswerProbe::settled(this, poster.answer(apiRequest("GET", "/api/poster" + fileQuery(sNotes))));
    QVERIFY(first);
    QCOMPARE(first->status(), 404);
    QCOMPARE(first->body(), QByteArray(R"({"errorMessage":"No poster"})"));
    QCOMPARE(cachedPosters(), before);
    // Not passed through settled: the answer has to be complete as it is returned, which shows
    // that the input was not tried a second time.
    const HttpAnswer again = poster.answer(apiRequest("GET", "/api/poster" + fileQuery(sNotes)));
    QCOMPARE(again.kind(), HttpAnswer::Kind::Bytes);
    QCOMPARE(again.status(), 404);
    QCOMPARE(cachedPosters(), before);
}

// The streams of a clip with two audio languages, an embedded SubRip track
// and a sidecar, as the create panel reads them.
void TestMediaApi::mediaOfARealVideo()
{
    REQUIRE_COMPONENT(hasClip(), "ffmpeg");
    MediaApiEndpoint media;
    const HttpAnswer first = media.answer(apiRequest("GET", "/api/media" + fileQuery(clip())));
    // The probe runs off the event loop.
    QCOMPARE(first.kind(), HttpAnswer::Kind::Pending);
    // Waits twice as long as the probe's own limit, so that a slow probe reaches its limit before
    // the test gives up on it.
    const std::optional<HttpAnswer> answer = AnswerProbe::settled(this, first, 2 * MediaProbe::TimeoutMs);
    QVERIFY(answer);
    QCOMPARE(answer->status(), 200);
    QCOMPARE(answer->contentType(), QByteArray("application/json"));
    const QJsonObject object = QJsonDocument::fromJson(answer->body()).object();
    QCOMPARE(object["file"].toString(), clip());
    // The length is not exactly 3 seconds because AAC is stored in whole frames of 1024 samples.
    // At 44100 Hz, 3 seconds are 132300 samples, which take 130 frames, or about 3.02 seconds.
    QVERIFY2(qAbs(object["duration"].toDouble() - 3) < 0.2, answer->body().constData());
    // QJsonObject keeps its keys sorted, so the expected text lists them alphabetically, whatever
    // order the endpoint put them in.
    QCOMPARE(QJsonDocument(object["video"].toObject()).toJson(QJsonDocument::Compact),
             QByteArray(R"({"codec":"h264","height":120,"width":160})"));
    QCOMPARE(QJsonDocument(object["audio"].toArray()).toJson(QJsonDocument::Compact),
             QByteArray(R"([{"channels":1,"codec":"aac","default":true,"index":1,"language":"eng","title":""},)"
                        R"({"channels":1,"codec":"aac","default":false,"index":2,"language":"fra","title":""}])"));
    // "image" is false because SubRip is text. This is also why createStreams expects stream 3 to
    // be refused for burning in.
    QCOMPARE(QJsonDocument(object["subtitles"].toArray()).toJson(QJsonDocument::Compact),
             QByteArray(R"([{"codec":"subrip","default":false,"image":false,"index":3,"language":"eng","title":""}])"));
    // The sidecar's language is "fr", as in its file name, while embedded streams keep the
    // three-letter tags that ffmpeg was given.
    const QJsonArray sidecars{QJsonObject{{"file", videos() + "/clip.fr.srt"}, {"language", "fr"}, {"format", "srt"}}};
    QCOMPARE(object["sidecars"].toArray(), sidecars);
    QCOMPARE(object["copies"], QJsonValue(true));
    // What a browser is asked before it plays the file as it is: the avcC's
    // profile, constraints and level (testsrc's RGB makes x264 choose High
    // 4:4:4 Predictive, 0xF4, at level 1.1), and AAC LC.
    QCOMPARE(object["browserType"].toString(), QStringLiteral(R"(video/x-matroska; codecs="avc1.F4000B, mp4a.40.2")"));
    QCOMPARE(object["address"].toString(), "/api/file?file=" + QUrl::toPercentEncoding(clip()));
}

// A poster is made once, off the event loop, and then sent from the cache
// at once, to be kept a day.
void TestMediaApi::posterOfARealVideo()
{
    REQUIRE_COMPONENT(hasClip(), "ffmpeg");
    PosterApiEndpoint poster(m_pPosters.get(), PosterWait::DefaultMaxWaitMs);
    const QString sTarget = "/api/poster" + fileQuery(clip());
    const std::optional<HttpAnswer> made = AnswerProbe::settled(this, poster.answer(apiRequest("GET", sTarget)), 30000);
    QVERIFY(made);
    QCOMPARE(made->status(), 200);
    QVERIFY(made->body().startsWith("\xFF\xD8\xFF"));
    // Returned complete, without waiting, and with the same bytes as the first answer, so the
    // picture came from the cache and was not made anew.
    const HttpAnswer cached = poster.answer(apiRequest("GET", sTarget));
    QCOMPARE(cached.kind(), HttpAnswer::Kind::Bytes);
    QCOMPARE(cached.body(), made->body());
    QCOMPARE(stableHead(cached), headOf("200 OK", kJpeg, made->body().size(), "private, max-age=86400"));
    // Counts the whole shared cache, so it holds only while the tests that run earlier leave no
    // poster behind. A new test that caches one belongs after this.
    QCOMPARE(cachedPosters().size(), 1);
}

void TestMediaApi::movieFiles_data()
{
    QTest::addColumn<QString>("target");
    // 404 with "No such file" when empty.
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("master") << "/api/movies/Web/master.m3u8" << kMpegUrl << kMaster;
    // Vlc has no master.m3u8 on disk, so this body has to be made up for the answer.
    QTest::newRow("master of a vlc movie") << "/api/movies/Vlc/master.m3u8" << kMpegUrl << kPlainMaster;
    QTest::newRow("subtitle playlist") << "/api/movies/Web/subs-0.m3u8" << kMpegUrl << kSubsPlaylist;
    QTest::newRow("subtitles") << "/api/movies/Web/subs-0.vtt" << kWebVtt << kWebVttFile;
    QTest::newRow("subtitles: link out of the root") << "/api/movies/Web/subs-1.vtt" << QByteArray() << QByteArray();
    QTest::newRow("subtitles: fifo") << "/api/movies/Web/subs-2.vtt" << QByteArray() << QByteArray();
    // Neither a track nor a file exists for this number, unlike 1 and 2 above, where an entry of
    // that name is in the folder.
    QTest::newRow("subtitles: past the tracks") << "/api/movies/Web/subs-3.vtt" << QByteArray() << QByteArray();
    // The number must be spelled exactly as in the file's name. Read loosely, "00", "-0", "+0" and
    // " 0" would all come out as 0 and find subs-0.vtt, which exists.
    QTest::newRow("subtitles: leading zero") << "/api/movies/Web/subs-00.vtt" << QByteArray() << QByteArray();
    QTest::newRow("subtitles: signed") << "/api/movies/Web/subs--0.vtt" << QByteArray() << QByteArray();
    QTest::newRow("subtitles: plus") << "/api/movies/Web/subs-+0.vtt" << QByteArray() << QByteArray();
    // Larger than 18446744073709551615, the highest unsigned 64-bit value, so the number cannot be
    // converted and must not wrap round to a valid track.
    QTest::newRow("subtitles: huge") << "/api/movies/Web/subs-99999999999999999999.vtt" << QByteArray() << QByteArray();
    QTest::newRow("subtitles: blank") << "/api/movies/Web/subs-%200.vtt" << QByteArray() << QByteArray();
    QTest::newRow("subtitles: none in a vlc movie") << "/api/movies/Vlc/subs-0.vtt" << QByteArray() << QByteArray();
    QTest::newRow("poster") << "/api/movies/Web/poster.jpg" << kJpeg << kPoster;
    QTest::newRow("thumbnails") << "/api/movies/Web/thumbs.vtt" << kWebVtt << kThumbs;
    QTest::newRow("sheet") << "/api/movies/Web/thumbs-0.jpg" << kJpeg << kSheet;
    QTest::newRow("sheet: fifo") << "/api/movies/Web/thumbs-1.jpg" << QByteArray() << QByteArray();
    QTest::newRow("sheet: link out of the root") << "/api/movies/Web/thumbs-2.jpg" << QByteArray() << QByteArray();
    QTest::newRow("sheet: not made") << "/api/movies/Web/thumbs-3.jpg" << QByteArray() << QByteArray();
    QTest::newRow("sheet: leading zero") << "/api/movies/Web/thumbs-00.jpg" << QByteArray() << QByteArray();
    // Number formats that a lenient parser would accept: 1e3 would be 1000 and 0x1 would be 1.
    QTest::newRow("sheet: exponent") << "/api/movies/Web/thumbs-1e3.jpg" << QByteArray() << QByteArray();
    QTest::newRow("sheet: hex") << "/api/movies/Web/thumbs-0x1.jpg" << QByteArray() << QByteArray();
    QTest::newRow("thumbnails: none yet") << "/api/movies/Vlc/thumbs.vtt" << QByteArray() << QByteArray();
}

// What a client receives for each of a movie's files, head and body, byte
// for byte; what cannot be served is 404 at once.
void TestMediaApi::movieFiles()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);

    const HttpAnswer answer = movieFile(target);
    // Holds for the refused rows too: a FIFO or a link out of the root gives a finished 404, not a
    // wait.
    QCOMPARE(answer.kind(), HttpAnswer::Kind::Bytes);
    if (type.isEmpty()) {
        QCOMPARE(answer.status(), 404);
        QCOMPARE(answer.body(), QByteArray(R"({"errorMessage":"No such file"})"));
        return;
    }
    // A movie's files are sent with "no-cache", unlike the posters of /api/poster, which may be
    // kept for a day.
    QCOMPARE(stableHead(answer), headOf("200 OK", type, body.size(), "no-cache"));
    QCOMPARE(answer.body(), body);
}

// Names that the routes let through but that name no movie folder.
void TestMediaApi::movieHostileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    // Decodes to "..", which would lead from root/ to the temporary folder itself.
    QTest::newRow("dot dot") << "%2E%2E" << 400 << "Not a movie name";
    QTest::newRow("dot") << "." << 400 << "Not a movie name";
    // The real movie's name followed by a NUL. Cut at that point it would be "Web" and would be
    // found.
    QTest::newRow("nul") << "Web%00" << 400 << "Not a movie name";
    QTest::newRow("line feed") << "Web%0A" << 400 << "Not a movie name";
    QTest::newRow("missing") << "Nothing" << 404 << "No such movie";
    QTest::newRow("a file") << "afile" << 404 << "No such movie";
}

void TestMediaApi::movieHostileNames()
{
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QString, reason);

    const QStringList before = cachedPosters();
    // One file for each route, so that every route is shown to refuse the name with the same
    // status and reason.
    for (const char *file : {"master.m3u8", "subs-0.m3u8", "subs-0.vtt", "poster.jpg", "thumbs.vtt", "thumbs-0.jpg"}) {
        const HttpAnswer answer = movieFile("/api/movies/" + name + "/" + file);
        QCOMPARE(answer.kind(), HttpAnswer::Kind::Bytes);
        QCOMPARE(answer.status(), status);
        QCOMPARE(AnswerProbe::errorMessage(answer), reason);
    }
    QCOMPARE(cachedPosters(), before);
    // This is where a poster would land if ".." were followed out of root/.
    QVERIFY(!QFileInfo::exists(m_dir.filePath("poster.jpg")));
}

// A movie without a poster (VLC's) gets one made from its input into its
// folder, and then sent from there.
void TestMediaApi::moviePosterMade()
{
    REQUIRE_COMPONENT(hasClip(), "ffmpeg");
    const QString sTarget = QStringLiteral("/api/movies/Vlc/poster.jpg");
    const HttpAnswer first = movieFile(sTarget, PosterWait::DefaultMaxWaitMs);
    // Pending because the folder has no poster yet and one has to be made from the clip.
    QCOMPARE(first.kind(), HttpAnswer::Kind::Pending);
    const std::optional<HttpAnswer> made = AnswerProbe::settled(this, first, 30000);
    QVERIFY(made);
    QCOMPARE(made->status(), 200);
    // What was sent is compared with the file in the movie's folder, which shows that the poster
    // was stored there and not just passed on.
    QCOMPARE(made->body(), TestFiles::read(root() + "/Vlc/poster.jpg"));
    QVERIFY(made->body().startsWith("\xFF\xD8\xFF"));
    const HttpAnswer again = movieFile(sTarget);
    QCOMPARE(again.kind(), HttpAnswer::Kind::Bytes);
    QCOMPARE(stableHead(again), headOf("200 OK", kJpeg, made->body().size(), "no-cache"));
    // Puts Vlc back to a movie without a poster, as the fixture laid it out.
    QVERIFY(QFile::remove(root() + "/Vlc/poster.jpg"));
}

void TestMediaApi::moviePosterRefused_data()
{
    QTest::addColumn<QString>("name");
    // Refused before anything is made, or once the cache has failed.
    QTest::addColumn<bool>("atOnce");

    // A FIFO is neither opened nor replaced.
    QTest::newRow("fifo") << "FifoPoster" << true;
    // An input that browse would not list is never opened.
    QTest::newRow("hidden input") << "Hidden" << true;
    // An input that is no video leaves nothing behind.
    QTest::newRow("text input") << "Notes" << false;
}

void TestMediaApi::moviePosterRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, atOnce);

    const QString sFolder = root() + "/" + name;
    // System and Hidden are needed to see the FIFO and names with a leading dot, so a temporary
    // file left beside the poster would show up in the comparison at the end.
    const QStringList before = QDir(sFolder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    const HttpAnswer first = movieFile("/api/movies/" + name + "/poster.jpg", 5000);
    if (atOnce)
        QCOMPARE(first.kind(), HttpAnswer::Kind::Bytes);
    // The answer is settled in either case: the text input is given up only after a try, while the
    // other two rows arrive here already complete.
    const std::optional<HttpAnswer> answer = AnswerProbe::settled(this, first, 10000);
    QVERIFY(answer);
    QCOMPARE(answer->status(), 404);
    QCOMPARE(AnswerProbe::errorMessage(*answer), QStringLiteral("No such file"));
    QCOMPARE(QDir(sFolder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void TestMediaApi::createStreams_data()
{
    // JSON members without their braces, which createStreams puts into the request after the file
    // and the preset.
    QTest::addColumn<QByteArray>("fields");
    // The file: "clip" (the real one) or "fifo".
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("body");

    const QByteArray badAudio = R"({"errorMessage":"\"audio\" must be a stream index"})";
    const QByteArray badBurn = R"({"errorMessage":"\"burnSubtitle\" must be a stream index"})";
    const QByteArray noAudio = R"({"errorMessage":"No such audio stream"})";
    const QByteArray noPicture = R"({"errorMessage":"No such picture subtitle stream"})";
    const QByteArray notRegular = R"({"errorMessage":"Not a regular file"})";
    // A stream index has to be a JSON number, whole and within 0 to 65535. The values below miss
    // that by type, sign, fraction or size, and all get the same message, which names the field.
    QTest::newRow("audio as text") << QByteArray(R"("audio":"1")") << "clip" << badAudio;
    QTest::newRow("audio negative") << QByteArray(R"("audio":-1)") << "clip" << badAudio;
    QTest::newRow("audio fraction") << QByteArray(R"("audio":1.5)") << "clip" << badAudio;
    QTest::newRow("audio huge") << QByteArray(R"("audio":1e300)") << "clip" << badAudio;
    QTest::newRow("audio past the limit") << QByteArray(R"("audio":65536)") << "clip" << badAudio;
    QTest::newRow("audio true") << QByteArray(R"("audio":true)") << "clip" << badAudio;
    QTest::newRow("audio array") << QByteArray(R"("audio":[1])") << "clip" << badAudio;
    QTest::newRow("audio object") << QByteArray(R"("audio":{})") << "clip" << badAudio;
    QTest::newRow("burn as text") << QByteArray(R"("burnSubtitle":"3")") << "clip" << badBurn;
    QTest::newRow("burn negative") << QByteArray(R"("burnSubtitle":-2)") << "clip" << badBurn;
    QTest::newRow("burn huge") << QByteArray(R"("burnSubtitle":1e20)") << "clip" << badBurn;
    // The audio index is well formed, so the message has to name the burn field: one good field
    // does not stop the other from being checked.
    QTest::newRow("good audio, bad burn") << QByteArray(R"("audio":1,"burnSubtitle":0.5)") << "clip" << badBurn;
    // The probe's answer: the index is not such a stream of the file.
    QTest::newRow("audio: the video") << QByteArray(R"("audio":0)") << "clip" << noAudio;
    // Indexes count all streams of the file, not those of one kind. With the video at 0, audio at
    // 1 and 2 and subtitles at 3, index 3 exists but is no audio, and 4 does not exist.
    QTest::newRow("audio: the subtitles") << QByteArray(R"("audio":3)") << "clip" << noAudio;
    QTest::newRow("audio: past the streams") << QByteArray(R"("audio":4)") << "clip" << noAudio;
    // Only a picture subtitle stream can be burned in, and the clip's single subtitle track is
    // text.
    QTest::newRow("burn: a text track") << QByteArray(R"("burnSubtitle":3)") << "clip" << noPicture;
    QTest::newRow("burn: an audio stream") << QByteArray(R"("burnSubtitle":1)") << "clip" << noPicture;
    QTest::newRow("good audio, no picture") << QByteArray(R"("audio":2,"burnSubtitle":3)") << "clip" << noPicture;
    // A file that create refuses is not probed.
    QTest::newRow("fifo, with audio") << QByteArray(R"("audio":1)") << "fifo" << notRegular;
    // A null gets past the index check that "1" or true fails, so the refusal comes from the file
    // instead.
    QTest::newRow("fifo, audio null") << QByteArray(R"("audio":null)") << "fifo" << notRegular;
}

// Each refusal comes with its reason, and no movie folder is made.
void TestMediaApi::createStreams()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, file);
    QFETCH(QByteArray, body);

    // Only the stream checks need a real file's probe.
    if (body.contains("No such"))
        REQUIRE_COMPONENT(hasClip(), "ffmpeg");
    // The rows with a malformed index expect their message even where the clip was never made, so
    // that check has to come before the file is looked at.
    const QString sFile = file == QLatin1String("clip") ? clip() : videos() + "/fifo.mp4";
    const QString sCreateRoot = m_dir.filePath(QStringLiteral("createRoot"));
    CreateApiEndpoint endpoint(sCreateRoot, m_pCreator.get());
    const QByteArray request = R"({"file":")" + sFile.toUtf8() + R"(","preset":"original",)" + fields + "}";
    const std::optional<HttpAnswer> answer
        = AnswerProbe::settled(this, endpoint.answer(apiRequest("POST", "/api/movies", request)), 2 * MediaProbe::TimeoutMs);
    QVERIFY(answer);
    QCOMPARE(answer->status(), 400);
    QCOMPARE(answer->body(), body);
    // Checked after every row, since all rows share this folder: a folder made by one refused
    // request would also fail the rows after it.
    QCOMPARE(QDir(sCreateRoot).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// The listing's new fields: where the master, poster and thumbnails are,
// the subtitle tracks and the chosen audio stream.
void TestMediaApi::listing()
{
    MoviesApiEndpoint endpoint(m_pMovies.get(), m_pCreator.get());
    const std::optional<HttpAnswer> answer = AnswerProbe::settled(this, endpoint.answer(apiRequest("GET", "/api/movies")));
    QVERIFY(answer);
    QCOMPARE(answer->status(), 200);
    // Keyed by name, so the order of the listing and the other movie folders do not matter to the
    // checks. A movie missing from the listing comes back as an empty object and fails its first
    // comparison.
    QHash<QString, QJsonObject> movies;
    for (const QJsonValue &movie : QJsonDocument::fromJson(answer->body()).object().value("movies").toArray())
        movies.insert(movie["name"].toString(), movie.toObject());

    const QJsonObject web = movies.value("Web");
    QCOMPARE(web["master"].toString(), QStringLiteral("/api/movies/Web/master.m3u8"));
    QCOMPARE(web["poster"].toString(), QStringLiteral("/api/movies/Web/poster.jpg"));
    QCOMPARE(web["thumbnails"].toString(), QStringLiteral("/api/movies/Web/thumbs.vtt"));
    QCOMPARE(QJsonDocument(web["subtitles"].toArray()).toJson(QJsonDocument::Compact),
             QByteArray(R"([{"language":"en","name":"English"}])"));
    // Compared as a JSON value and not through toInt, so the text "2" would not pass for the
    // number.
    QCOMPARE(web["audio"], QJsonValue(2));
    // The fields that were there before keep their values.
    QCOMPARE(web["stream"].toString(), QStringLiteral("/api/movies/Web/stream.m3u8"));
    QCOMPARE(web["playlist"].toString(), QStringLiteral("/Web/stream.m3u8"));

    const QJsonObject vlc = movies.value("Vlc");
    // Master and poster have addresses although neither file is in the folder: the master is made
    // up when asked for and the poster is made on first request. Thumbnails are null, as there are
    // none to offer.
    QCOMPARE(vlc["master"].toString(), QStringLiteral("/api/movies/Vlc/master.m3u8"));
    QCOMPARE(vlc["poster"].toString(), QStringLiteral("/api/movies/Vlc/poster.jpg"));
    QCOMPARE(vlc["thumbnails"], QJsonValue(QJsonValue::Null));
    QCOMPARE(vlc["subtitles"].toArray().size(), 0);
    QCOMPARE(vlc["audio"], QJsonValue(QJsonValue::Null));
}

// The listing keeps each web movie's plan between listings: a plan that is
// replaced, or rewritten in place to the same length, is read again.
void TestMediaApi::planReadAgainOnceChanged()
{
    const QString sFolder = root() + "/Replanned";
    // Two segments, the first always 2 seconds and the second as given. All values passed in have
    // five characters, so every plan has the same length in bytes and its size alone cannot show
    // that it changed.
    const auto plan = [](const char *last) {
        return QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:0\n"
                          "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:2.000,\nstream-001.ts\n#EXTINF:")
            + last + ",\nstream-002.ts\n#EXT-X-ENDLIST\n";
    };
    QVERIFY(TestFiles::write(sFolder + "/stream-001.ts", QByteArray(188, 'A')));
    QVERIFY(TestFiles::write(sFolder + "/stream-002.ts", QByteArray(188, 'B')));
    // One endpoint and the shared catalogue serve all the listings below, so whatever is kept from
    // one listing is still there for the next.
    MoviesApiEndpoint endpoint(m_pMovies.get(), m_pCreator.get());
    // Asks for a fresh listing and returns the duration of this movie. It gives -1 when no answer
    // came or the movie is not listed, a value that no expected duration equals.
    const auto listed = [&] {
        const std::optional<HttpAnswer> answer = AnswerProbe::settled(this, endpoint.answer(apiRequest("GET", "/api/movies")));
        for (const QJsonValue &movie : QJsonDocument::fromJson(answer ? answer->body() : QByteArray()).object().value("movies").toArray()) {
            if (movie["name"].toString() == QLatin1String("Replanned"))
                return movie["duration"].toDouble();
        }
        return -1.0;
    };
    // Written in place, then replaced through a new file, each time with the
    // same length.
    QVERIFY(TestFiles::write(sFolder + "/whole.m3u8", plan("1.000")));
    // 2.000 and 1.000 seconds make 3. The second call, with nothing changed in between, must give
    // the same.
    QCOMPARE(listed(), 3.0);
    QCOMPARE(listed(), 3.0);
    QVERIFY(TestFiles::write(sFolder + "/whole.m3u8", plan("2.000")));
    QCOMPARE(listed(), 4.0);
    QVERIFY(TestFiles::write(sFolder + "/new.m3u8", plan("3.000")));
    // rename(2) replaces an existing target in one step, whereas QFile::rename refuses when the
    // new name is taken. The plan is then a different file under the old name, with 2 and 3
    // seconds making 5.
    QVERIFY(::rename(QFile::encodeName(sFolder + "/new.m3u8").constData(),
                     QFile::encodeName(sFolder + "/whole.m3u8").constData()) == 0);
    QCOMPARE(listed(), 5.0);
    QVERIFY(QFile::remove(sFolder + "/whole.m3u8"));
    // Takes the extra movie out of the shared root again, so that only the fixture's own folders
    // remain.
    QVERIFY(QDir(sFolder).removeRecursively());
}

REELBEAM_TEST_MAIN(TestMediaApi)
#include "tst_mediaapi.moc"
