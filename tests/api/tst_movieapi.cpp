/*
 * Drives the web player's HTTP endpoints directly with hand-made requests and compares the answers
 * with a tree of movie folders on disk. initTestCase() builds that tree once in a temporary
 * folder, then lets a catalogue scan it and gives a transcode queue the same root. Stream,
 * segment, position and retry requests go through the route table by way of routedAnswer(), while
 * listing and preset requests go straight to their endpoints, where AnswerProbe::settled() waits
 * out answers that come later. Qt Test runs the slots in the order of their declaration over the
 * same tree, so a test that stores a position must clean up or leave something the later tests can
 * bear.
 */
#include "answerprobe.h"
#include "api/movieroutes.h"
#include "api/moviesapiendpoint.h"
#include "api/moviestreamapiendpoint.h"
#include "api/positionapiendpoint.h"
#include "api/presetsapiendpoint.h"
#include "api/retryapiendpoint.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "http/pendinganswer.h"
#include "http/responsewriter.h"
#include "library/filepositions.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"
#include "library/moviecatalogue.h"
#include "library/playbackposition.h"
#include "library/transcodestate.h"
#include "mockclock.h"
#include "routedanswer.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "transcode/transcodequeue.h"
#include "transcode/presets.h"
#include "transcode/seekabletranscode.h"
#include "transcode/transcodesettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

const QByteArray kMpegUrl = "application/vnd.apple.mpegurl";

// The target goes in as it stands, so callers write percent escapes themselves. There is no
// parameter for further headers: a request with If-None-Match has to be built by hand, as
// listingFollowsChanges() does.
HttpRequest apiRequest(const QString &sMethod, const QString &sTarget, const QByteArray &body = QByteArray())
{
    return HttpRequest(sMethod, sTarget, {{"host", "127.0.0.1"}, {"content-type", "application/json"}}, body);
}

// The whole movie's playlist of a web movie of 11.5 s, as its plan writes it.
const QByteArray kWholePlaylist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                  "#EXT-X-PLAYLIST-TYPE:VOD\n"
                                  "#EXTINF:2.000,\nstream-001.ts\n#EXTINF:2.000,\nstream-002.ts\n"
                                  "#EXTINF:2.000,\nstream-003.ts\n#EXTINF:2.000,\nstream-004.ts\n"
                                  "#EXTINF:2.000,\nstream-005.ts\n#EXTINF:1.500,\nstream-006.ts\n"
                                  "#EXT-X-ENDLIST\n";

} // namespace

// The web player's routes below /api/movies, each given a request alone,
// over a root made by hand:
//   Web/    a web movie (whole.m3u8, 6 segments of 11.5 s): segments 1, 2
//           and 4 made, 3 half made (a .tmp file), 5 a link out of the
//           root, 6 a FIFO; duration.txt 11.5
//   Vlc/    a VLC transcode that lists stream-001.ts; stream-002.ts is
//           being written
//   Done/   a complete VLC movie; stream-002.ts is not listed
//   Empty/  a VLC transcode that has listed nothing yet
//   afile   a file, not a movie
//   Fifo/   whole.m3u8 is a FIFO
//   Foreign/ whole.m3u8 is a playlist, but not a plan: it names a file
//           outside the movie folder
class TestMovieApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the other slots and their _data functions, so rows may name
    // files of the tree. If a check fails here, the other tests are not run.
    void initTestCase();
    void hostileNames_data();
    void hostileNames();
    void playlists_data();
    void playlists();
    void segments_data();
    void segments();
    void positionBodies_data();
    void positionBodies();
    void noContentHead();
    void watchedOnceAndForAll();
    void listing();
    void listingFollowsChanges();
    void presetsWithoutAVideo_data();
    void presetsWithoutAVideo();
    void presetsOfARealVideo();
    void retryRefusals_data();
    void retryRefusals();

private:
    // The root is a subfolder and not the temporary folder itself, so that there is a place beside
    // it, still within the test's reach, where outside.ts lies and where a ".." would lead.
    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    HttpAnswer stream(const QString &sTarget);
    HttpAnswer put(const QString &sTarget, const QByteArray &body);

    // Declared before the catalogue and the queue, so it is destroyed after them: the tree is
    // deleted only when neither object is there to use it.
    QTemporaryDir m_dir;
    std::unique_ptr<MovieCatalogue> m_pMovies;
    std::unique_ptr<TranscodeQueue> m_pCreator;
};

// The order matters: the files first, then the catalogue that scans them, then the queue. The
// segments are filler bytes, but the lengths of those that are served differ between the movies,
// so a length tells whose segment was sent.
void TestMovieApi::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString sRoot = root();
    // The Web folder has not been made before this, so TestFiles::write() has to create missing
    // parent folders. The file and preset given here come back in listing().
    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/Web", MovieFiles::Params), R"({ "file": "/videos/a.mp4" ,  "preset": "phone" })"));
    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/Web", MovieFiles::WholePlaylist), kWholePlaylist));
    // This equals the plan's own sum, 5 * 2.0 + 1.5 = 11.5 s. watchedOnceAndForAll() relies on the
    // two agreeing when it repeats its check on a copy without this file.
    QVERIFY(TranscodeState::writeDuration(sRoot + "/Web", 11.5));
    // The gap at segment 3 is deliberate. It splits the made time into two ranges in listing() and
    // shows in segments() that a later segment is served although an earlier one is missing.
    for (const char *segment : {"stream-001.ts", "stream-002.ts", "stream-004.ts"})
        QVERIFY(TestFiles::write(sRoot + "/Web/" + segment, QByteArray(1880, 'W')));
    QVERIFY(TestFiles::write(sRoot + "/Web/stream-003.ts.tmp", QByteArray(188, 'T')));
    QVERIFY(TestFiles::write(m_dir.filePath(QStringLiteral("outside.ts")), QByteArray(188, 'O')));
    // The link's target exists and can be read, so a 404 for segment 5 can come only from the
    // refusal to follow it, not from a missing file.
    QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("outside.ts")), sRoot + "/Web/stream-005.ts"));
    // Opening a FIFO for reading blocks until a writer comes, and none does here. Code that opened
    // it like a plain file would hang the test instead of failing it.
    QVERIFY(::mkfifo(QFile::encodeName(sRoot + "/Web/stream-006.ts").constData(), 0600) == 0);

    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/Vlc", MovieFiles::Params), R"({ "file": "/videos/b.mp4" })"));
    // The last argument is false for the movies still being made and true for Done, the finished
    // one.
    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/Vlc", MovieFiles::Playlist), AnswerProbe::vlcPlaylist({"stream-001.ts"}, false)));
    QVERIFY(TestFiles::write(sRoot + "/Vlc/stream-001.ts", QByteArray(376, 'V')));
    // On disk but not in the playlist: segments() expects 404 for it, and listing() must not count
    // it.
    QVERIFY(TestFiles::write(sRoot + "/Vlc/stream-002.ts", QByteArray(188, 'V')));

    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/Done", MovieFiles::Playlist), AnswerProbe::vlcPlaylist({"stream-001.ts"}, true)));
    // With this file Done counts as complete, and so its unlisted stream-002.ts is served, while
    // the file of the same name in Vlc is refused.
    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/Done", MovieFiles::Complete), ""));
    QVERIFY(TestFiles::write(sRoot + "/Done/stream-001.ts", QByteArray(564, 'D')));
    QVERIFY(TestFiles::write(sRoot + "/Done/stream-002.ts", QByteArray(752, 'D')));

    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/Empty", MovieFiles::Params), R"({ "file": "/videos/c.mp4" })"));
    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/Empty", MovieFiles::Playlist), AnswerProbe::vlcPlaylist({}, false)));
    QVERIFY(TestFiles::write(sRoot + "/afile", "x"));
    // mkfifo() makes no parent folders, so this one is created first.
    QVERIFY(QDir().mkpath(sRoot + "/Fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(MovieFiles::path(sRoot + "/Fifo", MovieFiles::WholePlaylist)).constData(), 0600) == 0);
    // The file named here exists, so the refusal expected in playlists() has to come from the form
    // of the name and not from a missing segment.
    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/Foreign", MovieFiles::WholePlaylist),
                             "#EXTM3U\n#EXTINF:2.000,\n../Web/stream-001.ts\n#EXT-X-ENDLIST\n"));

    m_pMovies = std::make_unique<MovieCatalogue>(sRoot);
    // Runs the event loop until the scan is done. Without the wait, the first tests could ask a
    // catalogue that does not know the movies yet.
    QTRY_VERIFY(m_pMovies->isScanned());
    TranscodeSettings transcode;
    transcode.sRootFolder = sRoot;
    m_pCreator = std::make_unique<TranscodeQueue>(transcode);
}

// A new endpoint for each call means that no state of the endpoint passes from one request to the
// next; what lasts is in the folders, the catalogue and the queue. Both routes are offered, so the
// target alone decides between playlist and segment.
HttpAnswer TestMovieApi::stream(const QString &sTarget)
{
    MovieStreamApiEndpoint endpoint(root(), m_pMovies.get(), m_pCreator.get(), 1000);
    return routedAnswer(&endpoint, {MovieRoutes::Stream, MovieRoutes::Segment}, apiRequest(QStringLiteral("GET"), sTarget));
}

// This endpoint is given the root and the queue but no catalogue, so it also takes a position for
// a folder made after the scan.
HttpAnswer TestMovieApi::put(const QString &sTarget, const QByteArray &body)
{
    PositionApiEndpoint endpoint(root(), m_pCreator.get());
    return routedAnswer(&endpoint, {MovieRoutes::Position}, apiRequest(QStringLiteral("PUT"), sTarget, body));
}

// Names that the routes let through (one path component, decoded) but that
// name no movie folder directly below the root: never a file outside it.
void TestMovieApi::hostileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    // The two reasons part the rows: 400 for a text that can be no movie name, 404 for a possible
    // name without a movie folder behind it.
    const QString sNotAName = QStringLiteral("Not a movie name");
    const QString sNoMovie = QStringLiteral("No such movie");
    // The escapes hide the dots until the component is decoded to "..", so a check of the raw
    // target would miss them.
    QTest::newRow("dot dot") << "%2E%2E" << 400 << sNotAName;
    QTest::newRow("dot") << "." << 400 << sNotAName;
    QTest::newRow("nul") << "Web%00" << 400 << sNotAName;
    QTest::newRow("line feed") << "Web%0A" << 400 << sNotAName;
    QTest::newRow("escape") << "%1BWeb" << 400 << sNotAName;
    QTest::newRow("delete") << "Web%7F" << 400 << sNotAName;
    // C2 85 is the UTF-8 form of U+0085. A check for bytes below 0x20 would let it through, so
    // control characters have to be looked for after decoding.
    QTest::newRow("c1 control") << "Web%C2%85" << 400 << sNotAName;
    QTest::newRow("missing") << "Nothing" << 404 << sNoMovie;
    QTest::newRow("other case") << "web" << 404 << sNoMovie;
    QTest::newRow("a file") << "afile" << 404 << sNoMovie;
    // Decodes to "Web" with a blank at its end. The name must not be trimmed, or this row would
    // reach the Web movie.
    QTest::newRow("trailing blank") << "Web%20" << 404 << sNoMovie;
}

void TestMovieApi::hostileNames()
{
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QString, reason);

    // The same name has to be refused alike by the playlist, the segment and, below, the position,
    // with one status and one reason. A check missing in a single endpoint shows up here.
    for (const QString &sTarget : {"/api/movies/" + name + "/stream.m3u8", "/api/movies/" + name + "/stream-001.ts"}) {
        const HttpAnswer answer = stream(sTarget);
        QCOMPARE(answer.kind(), HttpAnswer::Kind::Bytes);
        QCOMPARE(answer.status(), status);
        QCOMPARE(AnswerProbe::errorMessage(answer), reason);
    }
    const HttpAnswer answer = put("/api/movies/" + name + "/position", R"({"position":12})");
    QCOMPARE(answer.status(), status);
    QCOMPARE(AnswerProbe::errorMessage(answer), reason);
    // Nothing was stored anywhere.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("position.json"))));
    // The two places tested are where the dot rows would lead: ".." from the root is the temporary
    // folder, and "." is the root itself.
    QVERIFY(!QFileInfo::exists(MovieFiles::path(root(), MovieFiles::Position)));
}

void TestMovieApi::playlists_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("web movie: the whole movie") << "Web" << 200 << kWholePlaylist;
    QTest::newRow("vlc transcode: its own playlist") << "Vlc" << 200 << AnswerProbe::vlcPlaylist({"stream-001.ts"}, false);
    QTest::newRow("complete vlc movie") << "Done" << 200 << AnswerProbe::vlcPlaylist({"stream-001.ts"}, true);
    // A playlist that lists nothing is not handed out; the player gets a 404 until the first
    // segment is listed.
    QTest::newRow("vlc transcode without a segment") << "Empty" << 404 << QByteArray("{\"errorMessage\":\"No segment yet\"}");
    QTest::newRow("plan that is a fifo") << "Fifo" << 404 << QByteArray("{\"errorMessage\":\"The movie has no plan\"}");
    QTest::newRow("playlist that is no plan") << "Foreign" << 404
                                              << QByteArray("{\"errorMessage\":\"The movie has no plan\"}");
}

void TestMovieApi::playlists()
{
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    const HttpAnswer answer = stream("/api/movies/" + name + "/stream.m3u8");
    QCOMPARE(answer.kind(), HttpAnswer::Kind::Bytes);
    QCOMPARE(answer.form(), HttpAnswer::Form::Standard);
    QCOMPARE(answer.status(), status);
    // Compared byte for byte, so a playlist has to be passed on as it stands in its folder, and an
    // error has to be this exact JSON.
    QCOMPARE(answer.body(), body);
    if (status == 200) {
        QCOMPARE(answer.contentType(), kMpegUrl);
        // no-cache lets a client keep the playlist but makes it ask again before using it. For a
        // movie still being made, an old copy would hide the segments added since.
        QCOMPARE(AnswerProbe::field(answer, "Cache-Control"), QByteArray("no-cache"));
    }
}

void TestMovieApi::segments_data()
{
    QTest::addColumn<QString>("target");
    // The file's length, or 0 for a 404.
    QTest::addColumn<qint64>("size");

    // A size of 0 can stand for the 404 because none of the segments that are served is empty.
    QTest::newRow("web: made") << "/api/movies/Web/stream-001.ts" << qint64(1880);
    QTest::newRow("web: made after a gap") << "/api/movies/Web/stream-004.ts" << qint64(1880);
    QTest::newRow("web: half made, no transcode") << "/api/movies/Web/stream-003.ts" << qint64(0);
    QTest::newRow("web: link out of the root") << "/api/movies/Web/stream-005.ts" << qint64(0);
    QTest::newRow("web: fifo") << "/api/movies/Web/stream-006.ts" << qint64(0);
    // The plan ends at segment 6, so 7 is a well-formed name without a place in it.
    QTest::newRow("web: past the plan") << "/api/movies/Web/stream-007.ts" << qint64(0);
    // This row and the next would both read as segment 1, which exists, if the digits were merely
    // turned into a number. Only the exact three-digit form may be taken.
    QTest::newRow("web: not a name we give") << "/api/movies/Web/stream-1.ts" << qint64(0);
    QTest::newRow("web: four digits") << "/api/movies/Web/stream-0001.ts" << qint64(0);
    QTest::newRow("web: zero") << "/api/movies/Web/stream-000.ts" << qint64(0);
    QTest::newRow("web: signed") << "/api/movies/Web/stream--01.ts" << qint64(0);
    QTest::newRow("web: the part file") << "/api/movies/Web/stream-003.ts.tmp" << qint64(0);
    QTest::newRow("vlc: listed") << "/api/movies/Vlc/stream-001.ts" << qint64(376);
    // An unfinished movie serves only what its playlist lists, since the file after that is still
    // growing. Compare the "every file" row below, where the movie is complete and the list no
    // longer limits it.
    QTest::newRow("vlc: being written") << "/api/movies/Vlc/stream-002.ts" << qint64(0);
    QTest::newRow("vlc: not there") << "/api/movies/Vlc/stream-003.ts" << qint64(0);
    QTest::newRow("complete: listed") << "/api/movies/Done/stream-001.ts" << qint64(564);
    QTest::newRow("complete: every file") << "/api/movies/Done/stream-002.ts" << qint64(752);
    QTest::newRow("plan that is a fifo") << "/api/movies/Fifo/stream-001.ts" << qint64(0);
}

void TestMovieApi::segments()
{
    QFETCH(QString, target);
    QFETCH(qint64, size);

    const HttpAnswer answer = stream(target);
    if (size == 0) {
        QCOMPARE(answer.kind(), HttpAnswer::Kind::Bytes);
        QCOMPARE(answer.status(), 404);
        // A name that the segment route does not take (the part file) is
        // refused by the route table, before the endpoint.
        const bool bRouted = target.endsWith(QLatin1String(".ts"));
        QCOMPARE(AnswerProbe::errorMessage(answer), bRouted ? QStringLiteral("No such segment") : QStringLiteral("No such resource"));
        return;
    }
    // The phones' file answer, sent from the file.
    QCOMPARE(answer.kind(), HttpAnswer::Kind::File);
    QCOMPARE(answer.status(), 200);
    QCOMPARE(answer.contentType(), QByteArray("video/mp2t"));
    QCOMPARE(answer.contentLength(), size);
    QCOMPARE(answer.fileLabel(), target);
    QVERIFY(answer.file() && answer.file()->isOpen());
    // Reading to the end yields the whole length only if the file was handed over at its start, so
    // this also checks that nothing was read from it before.
    QCOMPARE(answer.file()->readAll().size(), size);
}

// A stored value of -1 can mean "nothing" because negative positions are themselves refused. The
// accepted rows include 0 and an exponent, 1.5e1 = 15 s.
void TestMovieApi::positionBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // What is stored after the request: the seconds, or -1 for nothing.
    QTest::addColumn<double>("stored");

    QTest::newRow("seconds") << QByteArray(R"({"position":5.25})") << 204 << 5.25;
    QTest::newRow("whole seconds") << QByteArray(R"({"position":7})") << 204 << 7.0;
    QTest::newRow("zero") << QByteArray(R"({"position":0})") << 204 << 0.0;
    QTest::newRow("other fields too") << QByteArray(R"({"position":3,"x":[1]})") << 204 << 3.0;
    QTest::newRow("exponent") << QByteArray(R"({"position":1.5e1})") << 204 << 15.0;
    QTest::newRow("negative") << QByteArray(R"({"position":-1})") << 400 << -1.0;
    // So close to zero that rounding or a tolerance would accept it; the sign alone has to decide.
    QTest::newRow("negative zero, tiny") << QByteArray(R"({"position":-1e-9})") << 400 << -1.0;
    QTest::newRow("text") << QByteArray(R"({"position":"12"})") << 400 << -1.0;
    QTest::newRow("null") << QByteArray(R"({"position":null})") << 400 << -1.0;
    QTest::newRow("true") << QByteArray(R"({"position":true})") << 400 << -1.0;
    QTest::newRow("array") << QByteArray(R"({"position":[12]})") << 400 << -1.0;
    // NaN and Infinity are not JSON, so these bodies are already no valid documents, unlike the
    // text and null rows, which parse but hold the wrong type.
    QTest::newRow("NaN") << QByteArray(R"({"position":NaN})") << 400 << -1.0;
    QTest::newRow("Infinity") << QByteArray(R"({"position":Infinity})") << 400 << -1.0;
    // Valid JSON grammar, but beyond the largest double, about 1.8e308. It must not be stored as
    // infinity.
    QTest::newRow("too large") << QByteArray(R"({"position":1e999})") << 400 << -1.0;
    QTest::newRow("missing") << QByteArray(R"({"seconds":12})") << 400 << -1.0;
    QTest::newRow("empty object") << QByteArray("{}") << 400 << -1.0;
    QTest::newRow("bare number") << QByteArray("12") << 400 << -1.0;
    QTest::newRow("array body") << QByteArray("[12]") << 400 << -1.0;
    QTest::newRow("empty body") << QByteArray() << 400 << -1.0;
    // The raw string ends before the closing brace, so the body is an object cut off after a
    // usable number. The row after it has the opposite fault, text after a whole object. Neither
    // may be stored.
    QTest::newRow("cut short") << QByteArray(R"({"position":1)") << 400 << -1.0;
    QTest::newRow("trailing text") << QByteArray(R"({"position":1}x)") << 400 << -1.0;
}

void TestMovieApi::positionBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(double, stored);

    const QString sFolder = root() + "/Vlc";
    // Takes away what the row before stored. Otherwise a refused body would find an old file, and
    // the check that nothing was written would fail.
    QFile::remove(MovieFiles::path(sFolder, MovieFiles::Position));
    const HttpAnswer answer = put(QStringLiteral("/api/movies/Vlc/position"), body);
    QCOMPARE(answer.kind(), HttpAnswer::Kind::Bytes);
    QCOMPARE(answer.status(), status);
    if (status == 204) {
        QVERIFY(answer.body().isEmpty());
        QVERIFY(answer.contentType().isEmpty());
        const PlaybackPosition position = PlaybackPosition::read(sFolder);
        QCOMPARE(position.dSeconds, stored);
        // Also holds for the 15 s row, although Vlc's playlist lists only 10 s so far: what is
        // listed of an unfinished movie does not count as its duration.
        QVERIFY(!position.bWatched);
        // The file as stored: strict JSON of the two fields.
        const QJsonObject file = QJsonDocument::fromJson(TestFiles::read(MovieFiles::path(sFolder, MovieFiles::Position))).object();
        QCOMPARE(file.value(QStringLiteral("position")).toDouble(), stored);
        QCOMPARE(file.value(QStringLiteral("watched")), QJsonValue(false));
    } else {
        // One message for all refusals, whether the body is no JSON, no object or holds a wrong
        // value.
        QCOMPARE(answer.body(), QByteArray(R"({"errorMessage":"\"position\" must be a number of seconds"})"));
        QVERIFY(!QFileInfo::exists(MovieFiles::path(sFolder, MovieFiles::Position)));
    }
}

// What a client receives for a stored position: a 204 head without a
// Content-Length or a body.
void TestMovieApi::noContentHead()
{
    // This leaves a position in Done, which is harmless for listing(), as it checks no position of
    // that movie.
    const HttpAnswer answer = put(QStringLiteral("/api/movies/Done/position"), R"({"position":1})");
    const QByteArray head = ResponseWriter::bytes(answer);
    // Only the beginning is compared, up to the date, whose value changes from run to run.
    QVERIFY2(head.startsWith("HTTP/1.1 204 No Content\r\nDate: "), head.constData());
    // Field names ignore case in HTTP, so the head is lowered before the search; otherwise another
    // spelling would slip by.
    QVERIFY2(!head.toLower().contains("\r\ncontent-length:"), head.constData());
    QVERIFY2(!head.toLower().contains("\r\ncontent-type:"), head.constData());
    // The head must end in the blank line that closes it, which proves too that no body byte
    // follows.
    QVERIFY2(head.endsWith("\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n"), head.constData());
}

// Past 90 % of the duration (11.5 s: 10.35 s) the movie is watched, and
// stays so when the player goes back.
void TestMovieApi::watchedOnceAndForAll()
{
    const QString sFolder = root() + "/Web";
    // Being watched sticks once stored, so a file left from before could make the first step,
    // which expects false, fail.
    QFile::remove(MovieFiles::path(sFolder, MovieFiles::Position));
    struct Step
    {
        const char *body;
        double dSeconds;
        bool bWatched;
    };
    // The limit is 0.9 * 11.5 = 10.35 s: 10.3 lies below it and 10.4 above. The last step goes
    // back to 2 s and keeps the flag, so the endpoint has to read the stored position before it
    // replaces it.
    for (const Step &step : {Step{R"({"position":10.3})", 10.3, false}, Step{R"({"position":10.4})", 10.4, true},
                             Step{R"({"position":2})", 2, true}}) {
        QCOMPARE(put(QStringLiteral("/api/movies/Web/position"), step.body).status(), 204);
        const PlaybackPosition position = PlaybackPosition::read(sFolder);
        QCOMPARE(position.dSeconds, step.dSeconds);
        QCOMPARE(position.bWatched, step.bWatched);
    }

    // Without duration.txt the plan's total counts.
    const QString sCopy = root() + "/WebNoDuration";
    QVERIFY(TestFiles::write(MovieFiles::path(sCopy, MovieFiles::WholePlaylist), kWholePlaylist));
    // The plan sums to 11.5 s as well, so 11 lies above the same limit of 10.35 s.
    QCOMPARE(put(QStringLiteral("/api/movies/WebNoDuration/position"), R"({"position":11})").status(), 204);
    QVERIFY(PlaybackPosition::read(sCopy).bWatched);
    // The copy goes away again so that the tests after this one find the tree as initTestCase()
    // made it.
    QVERIFY(QDir(sCopy).removeRecursively());
}

void TestMovieApi::listing()
{
    PlaybackPosition position;
    position.dSeconds = 4.5;
    // Replaces the file that watchedOnceAndForAll() left with the watched flag set. write() stores
    // the flag as it is in the object, here unset, and the listing is expected to say false.
    QVERIFY(position.write(root() + "/Web"));
    // Unreadable position files read as never played.
    QVERIFY(TestFiles::write(MovieFiles::path(root() + "/Vlc", MovieFiles::Position), "{\"position\":"));
    // A reader that opened this FIFO would block, and the listing of all movies with it.
    QVERIFY(::mkfifo(QFile::encodeName(MovieFiles::path(root() + "/Empty", MovieFiles::Position)).constData(), 0600) == 0);

    MoviesApiEndpoint endpoint(m_pMovies.get(), m_pCreator.get());
    const std::optional<HttpAnswer> answer = AnswerProbe::settled(this, endpoint.answer(apiRequest("GET", "/api/movies")));
    QVERIFY(answer);
    QCOMPARE(answer->status(), 200);
    QHash<QString, QJsonObject> movies;
    // Kept by name, so the checks below do not depend on the order in which the movies are listed.
    for (const QJsonValue &movie : QJsonDocument::fromJson(answer->body()).object().value("movies").toArray())
        movies.insert(movie["name"].toString(), movie.toObject());
    // Removed before the checks, because a failing QCOMPARE leaves the function at once and would
    // skip a cleanup at its end.
    QFile::remove(MovieFiles::path(root() + "/Empty", MovieFiles::Position));
    QFile::remove(MovieFiles::path(root() + "/Web", MovieFiles::Position));

    // The web movie: its made parts (segments 1, 2 and 4), counted by file.
    const QJsonObject web = movies.value("Web");
    QCOMPARE(web["stream"].toString(), QStringLiteral("/api/movies/Web/stream.m3u8"));
    // Segments 1 and 2 cover 0 to 4 s and join into one range. Segment 3 has only its .tmp file
    // and leaves the gap, and segment 4 covers 6 to 8 s. The link and the FIFO count as not made.
    QCOMPARE(QJsonDocument(web["made"].toArray()).toJson(QJsonDocument::Compact), QByteArray("[[0,4],[6,8]]"));
    QCOMPARE(web["segments"].toInt(), 3);
    QCOMPARE(web["duration"].toDouble(), 11.5);
    // The made seconds over the duration: (4 - 0) + (8 - 6) = 6 of 11.5, about 0.52. The gap does
    // not count, although the last range ends at 8 s.
    QCOMPARE(web["progress"].toDouble(), 6 / 11.5);
    QCOMPARE(web["position"].toDouble(), 4.5);
    QCOMPARE(web["watched"], QJsonValue(false));
    QCOMPARE(web["copies"], QJsonValue(false));
    QCOMPARE(web["playlist"].toString(), QStringLiteral("/Web/stream.m3u8"));
    QCOMPARE(web["preset"].toString(), QStringLiteral("phone"));
    QCOMPARE(web["file"].toString(), QStringLiteral("/videos/a.mp4"));
    QCOMPARE(web["queuePlace"], QJsonValue(QJsonValue::Null));

    // VLC's movies: made from the start on, as far as listed.
    const QJsonObject vlc = movies.value("Vlc");
    // One listed segment of 10 s. The stream-002.ts still being written adds nothing.
    QCOMPARE(QJsonDocument(vlc["made"].toArray()).toJson(QJsonDocument::Compact), QByteArray("[[0,10]]"));
    QCOMPARE(vlc["segments"].toInt(), 1);
    QCOMPARE(vlc["position"].toDouble(), 0.0);
    QCOMPARE(vlc["watched"], QJsonValue(false));
    QCOMPARE(vlc["copies"], QJsonValue(false));
    QCOMPARE(vlc["stream"].toString(), QStringLiteral("/api/movies/Vlc/stream.m3u8"));
    // A phone's movie has no preset or file of the web player's.
    QCOMPARE(vlc["preset"], QJsonValue(QJsonValue::Null));
    // Null although the folder's parameters do name a file: they lack a preset.
    QCOMPARE(vlc["file"], QJsonValue(QJsonValue::Null));
    QCOMPARE(movies.value("Done")["state"].toString(), QStringLiteral("complete"));
    // Made time follows the playlist even for a complete movie, so the unlisted stream-002.ts is
    // not in it, though the segment route serves that file.
    QCOMPARE(QJsonDocument(movies.value("Done")["made"].toArray()).toJson(QJsonDocument::Compact),
             QByteArray("[[0,10]]"));
    QCOMPARE(movies.value("Empty")["made"].toArray().size(), 0);
    QCOMPARE(movies.value("Empty")["position"].toDouble(), 0.0);
    QCOMPARE(movies.value("Fifo")["made"].toArray().size(), 0);
}

// A page follows the listing with one request held until it changes: the
// listing's tag, 304 for the tag the page has (no body, no length), the
// held request answered by a change, and at its bound with 304.
void TestMovieApi::listingFollowsChanges()
{
    // The bound of a held request is measured on this clock, which moves only when the test moves
    // it. The waiting for changes below runs in real time.
    MockClock clock;
    MoviesApiEndpoint endpoint(m_pMovies.get(), m_pCreator.get(), &clock);
    auto get = [&](const QString &sTarget, const QByteArray &tag) {
        HttpRequest request = apiRequest("GET", sTarget);
        // A null tag means a request without If-None-Match, which gets the listing whatever its
        // state.
        if (!tag.isNull())
            request = HttpRequest(QStringLiteral("GET"), sTarget, {{"host", "127.0.0.1"}, {"if-none-match", tag}}, QByteArray());
        return endpoint.answer(request);
    };
    // Gives the ETag with its quotes, ready to be sent back in If-None-Match, or an empty array
    // when the answer has none.
    auto tagOf = [](const HttpAnswer &answer) {
        for (const auto &field : answer.fields())
            if (field.first == "ETag")
                return field.second;
        return QByteArray();
    };
    const std::optional<HttpAnswer> first = AnswerProbe::settled(this, get("/api/movies", QByteArray()));
    QVERIFY(first);
    QCOMPARE(first->status(), 200);
    const QByteArray tag = tagOf(*first);
    // A quoted tag of 32 hexadecimal digits. The \A and \z anchors leave no room for anything
    // around it, not even a line feed at the end.
    QVERIFY2(QRegularExpression("\\A\"[0-9a-f]{32}\"\\z").match(QString::fromLatin1(tag)).hasMatch(), tag.constData());

    // The same listing is not sent again, and a stale tag gets it at once.
    const HttpAnswer same = get("/api/movies", tag);
    QCOMPARE(same.status(), 304);
    const QByteArray head = ResponseWriter::bytes(same);
    QVERIFY2(head.startsWith("HTTP/1.1 304 Not Modified\r\nDate: "), head.constData());
    QVERIFY2(!head.toLower().contains("\r\ncontent-length:"), head.constData());
    QVERIFY2(head.contains("\r\nETag: " + tag + "\r\n"), head.constData());
    QVERIFY(same.body().isEmpty());
    // Asking to wait holds a request only while the page's tag is current. With an old tag there
    // is already something to send, so the answer comes directly.
    const HttpAnswer stale = get("/api/movies?wait=1", "\"0000\"");
    QCOMPARE(stale.status(), 200);
    QCOMPARE(stale.body(), first->body());

    // Held until the listing changes: a position saved from another device.
    const HttpAnswer held = get("/api/movies?wait=1", tag);
    QCOMPARE(held.kind(), HttpAnswer::Kind::Pending);
    PlaybackPosition position;
    position.dSeconds = 7;
    // Written straight to the folder, past the endpoint, so the held request can learn of it only
    // by looking at the files.
    QVERIFY(position.write(root() + "/Web"));
    const std::optional<HttpAnswer> changed = AnswerProbe::settled(this, held, 5000);
    // Removed before the result is checked, so that a failure here leaves no position behind for
    // later tests.
    QFile::remove(MovieFiles::path(root() + "/Web", MovieFiles::Position));
    QVERIFY(changed);
    QCOMPARE(changed->status(), 200);
    QVERIFY(tagOf(*changed) != tag);
    QVERIFY(changed->body().contains("\"position\":7"));

    // With nothing being made it looks seldom, and at once when poked (a
    // movie created, ended or deleted).
    endpoint.changes()->setBusy([] { return false; });
    // The position file has just been deleted, so the tag is taken anew. With the tag of a listing
    // that no longer holds, the next request would be answered at once instead of being held.
    const QByteArray idleTag = tagOf(*AnswerProbe::settled(this, get("/api/movies", QByteArray())));
    const HttpAnswer poked = get("/api/movies?wait=1", idleTag);
    QCOMPARE(poked.kind(), HttpAnswer::Kind::Pending);
    // The test takes the pending answer over and connects to it itself, since settled() would wait
    // on the spot and leave no moment to poke in between.
    std::unique_ptr<PendingAnswer> pPoked(poked.pendingAnswer());
    std::optional<HttpAnswer> pokedResult;
    connect(pPoked.get(), &PendingAnswer::finished, this, [&](const HttpAnswer &a) { pokedResult = a; });
    position.dSeconds = 8;
    QVERIFY(position.write(root() + "/Web"));
    // The poke comes after the write. The other way round, the look it causes could find the old
    // listing and the request would stay held.
    endpoint.changes()->poke();
    QTRY_VERIFY_WITH_TIMEOUT(pokedResult.has_value(), ListingChanges::CheckMs);
    QFile::remove(MovieFiles::path(root() + "/Web", MovieFiles::Position));
    QCOMPARE(pokedResult->status(), 200);
    // An empty function takes the test's own answer away again before the endpoint is used further
    // below.
    endpoint.changes()->setBusy({});

    // A file played as it is, left on another device, wakes it too.
    FilePositions files(m_dir.filePath("positions.json"));
    // A second endpoint over the same catalogue and queue, which also knows the positions of plain
    // files. Its tag is fetched from itself, as its listing may differ from the first one's.
    MoviesApiEndpoint withFiles(m_pMovies.get(), m_pCreator.get(), &clock, &files);
    const std::optional<HttpAnswer> before = AnswerProbe::settled(this, withFiles.answer(apiRequest("GET", "/api/movies")));
    QVERIFY(before);
    const HttpAnswer heldForFiles = withFiles.answer(
        HttpRequest(QStringLiteral("GET"), "/api/movies?wait=1", {{"host", "127.0.0.1"}, {"if-none-match", tagOf(*before)}}, QByteArray()));
    QCOMPARE(heldForFiles.kind(), HttpAnswer::Kind::Pending);
    QVERIFY(TestFiles::write(m_dir.filePath("film.mp4"), "video"));
    // The last argument, 1234, is the value that has to come back as filePositionsUpdated in the
    // listing.
    QVERIFY(files.save(m_dir.filePath("film.mp4"), 30, 100, 1234));
    const std::optional<HttpAnswer> filesChanged = AnswerProbe::settled(this, heldForFiles, 5000);
    QVERIFY(filesChanged);
    QCOMPARE(filesChanged->status(), 200);
    QVERIFY(filesChanged->body().contains("\"filePositionsUpdated\":1234"));

    // Nothing changes: 304 at the bound.
    const QByteArray now = tagOf(*AnswerProbe::settled(this, get("/api/movies", QByteArray())));
    const HttpAnswer idle = get("/api/movies?wait=1", now);
    QCOMPARE(idle.kind(), HttpAnswer::Kind::Pending);
    std::unique_ptr<PendingAnswer> pIdle(idle.pendingAnswer());
    std::optional<HttpAnswer> result;
    connect(pIdle.get(), &PendingAnswer::finished, this, [&](const HttpAnswer &a) { result = a; });
    // The test's clock stands still during this real wait, so an answer now would mean that the
    // request had been ended without a change or its bound.
    QTest::qWait(1500);
    QVERIFY(!result);
    // Moves the clock by the whole bound at once. The request then ends with 304, which tells the
    // page that its tag still holds and it may ask again.
    clock.advanceMSecs(MoviesApiEndpoint::WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
    QCOMPARE(result->status(), 304);
}

// A file that cannot be read as a video is no error and gets the plain list of presets. Only a
// path that is not absolute, not in its clean form or holds a control character is refused with
// 400.
void TestMovieApi::presetsWithoutAVideo_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");

    QTest::newRow("no file") << QString() << 200;
    QTest::newRow("empty file") << "?file=" << 200;
    QTest::newRow("not a video's name") << "?file=" + m_dir.filePath("outside.ts").replace(".ts", ".txt") << 200;
    // The name ends like a video's but the content is filler bytes, so here it is the content that
    // has to be found wanting.
    QTest::newRow("not a video") << "?file=" + m_dir.filePath("outside.ts") << 200;
    QTest::newRow("missing") << "?file=/nonexistent/a.mp4" << 200;
    QTest::newRow("fifo") << "?file=" + root() + "/Web/stream-006.ts" << 200;
    QTest::newRow("folder") << "?file=" + root() << 200;
    QTest::newRow("relative") << "?file=videos/a.mp4" << 400;
    QTest::newRow("not clean") << "?file=/tmp/../etc/a.mp4" << 400;
    QTest::newRow("control character") << "?file=/tmp/a%0A.mp4" << 400;
}

// Nothing to copy: every preset says so, and the answer comes (a FIFO is
// never opened).
void TestMovieApi::presetsWithoutAVideo()
{
    QFETCH(QString, query);
    QFETCH(int, status);

    PresetsApiEndpoint endpoint;
    // settled() takes an answer that is ready as well as one that comes later, so the rows need
    // not say which they get.
    const std::optional<HttpAnswer> answer = AnswerProbe::settled(this, endpoint.answer(apiRequest("GET", "/api/presets" + query)));
    QVERIFY(answer);
    QCOMPARE(answer->status(), status);
    if (status != 200)
        return;
    const QJsonArray presets = QJsonDocument::fromJson(answer->body()).object().value("presets").toArray();
    // Checked before the loop, which would pass without testing anything if the list were empty.
    QCOMPARE(presets.size(), Presets::all().size());
    for (const QJsonValue &preset : presets)
        QCOMPARE(preset["copies"], QJsonValue(false));
}

// An H.264 and AAC file: only Original copies it.
void TestMovieApi::presetsOfARealVideo()
{
    // The clip is made on the spot, so this test needs an ffmpeg with the libx264 encoder.
    REQUIRE_COMPONENT(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(), "ffmpeg");
    const QString sVideo = m_dir.filePath(QStringLiteral("clip.mp4"));
    QProcess ffmpeg;
    // Two generated inputs, a test picture and a tone of 2 s each, become the video and audio of
    // the clip. -nostdin keeps ffmpeg from reading the terminal, and -y lets it overwrite an old
    // clip.
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
                            "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "libx264", "-c:a", "aac", "-shortest", sVideo});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);

    PresetsApiEndpoint endpoint;
    const HttpAnswer first = endpoint.answer(apiRequest("GET", "/api/presets?file=" + sVideo));
    // The probe runs off the event loop.
    QCOMPARE(first.kind(), HttpAnswer::Kind::Pending);
    // Twice the probe's own time limit, so that a probe that gives up is seen as a wrong answer
    // and not as none.
    const std::optional<HttpAnswer> answer = AnswerProbe::settled(this, first, 2 * MediaProbe::TimeoutMs);
    QVERIFY(answer);
    QCOMPARE(answer->status(), 200);
    QStringList copying;
    for (const QJsonValue &preset : QJsonDocument::fromJson(answer->body()).object().value("presets").toArray()) {
        if (preset["copies"].toBool())
            copying << preset["name"].toString();
    }
    // The expected names are read from the presets themselves, so a renamed or added Original
    // preset needs no change here.
    QStringList originals;
    for (const Presets::Preset &preset : Presets::all()) {
        if (preset.bOriginal)
            originals << preset.sName;
    }
    // Without this, no preset marked as original and none reported as copying would compare equal
    // and pass.
    QVERIFY(!originals.isEmpty());
    QCOMPARE(copying, originals);
}

// A retry that cannot be made says why and changes nothing; its success is
// the full-disk test's (tests/e2e).
void TestMovieApi::retryRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not failed") << "Made" << 409 << "The movie has not failed";
    QTest::newRow("a phone's movie") << "Phone" << 409 << "A phone's movie cannot be taken up again";
    QTest::newRow("input gone") << "Orphan" << 404 << "The movie's input file is gone";
    QTest::newRow("no such movie") << "Nothing" << 404 << "No such movie";
    QTest::newRow("not a name") << ".." << 400 << "Not a movie name";
}

// Works in a temporary folder of its own, so the failures it records stay out of the shared tree.
// All three movies are made for each row, whichever one the row asks for.
void TestMovieApi::retryRefusals()
{
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString sRoot = dir.path();
    const QString sInput = dir.filePath("input.mp4");
    // The input exists for Made and Phone, so their refusals cannot be mistaken for that of a
    // missing input.
    QVERIFY(TestFiles::write(sInput, "not read"));
    QVERIFY(QDir().mkpath(sRoot + "/Made") && QDir().mkpath(sRoot + "/Phone") && QDir().mkpath(sRoot + "/Orphan"));
    QVERIFY(MovieFolder::writeParams(sRoot + "/Made", {{"file", sInput}, {"preset", "phone"}}));
    // Stream output parameters and no preset mark this as a phone's movie. A failure is recorded
    // too, as otherwise "has not failed" would be a true reason for refusing it.
    QVERIFY(MovieFolder::writeParams(sRoot + "/Phone", {{"file", sInput}, {"sout", "#std"}}));
    QVERIFY(TranscodeState::writeFailure(sRoot + "/Phone", "ffmpeg ended with code 1"));
    QVERIFY(MovieFolder::writeParams(sRoot + "/Orphan", {{"file", "/no/such/input.mp4"}, {"preset", "phone"}}));
    QVERIFY(TranscodeState::writeFailure(sRoot + "/Orphan", "disk full"));
    TranscodeSettings settings;
    settings.sRootFolder = sRoot;
    TranscodeQueue queue(settings);
    RetryApiEndpoint endpoint(sRoot, &queue);
    const HttpAnswer answer = routedAnswer(&endpoint, {MovieRoutes::Retry},
                                           apiRequest(QStringLiteral("POST"), "/api/movies/" + name + "/retry", "{}"));
    QCOMPARE(answer.status(), status);
    QCOMPARE(AnswerProbe::errorMessage(answer), reason);
    // A refusal must leave nothing queued or running, and the recorded failures below must still
    // stand, so that the user goes on seeing why the movie failed.
    QVERIFY(queue.queuedFolders().isEmpty());
    QCOMPARE(queue.runningCount(), 0);
    QCOMPARE(TranscodeState::failure(sRoot + "/Orphan"), QStringLiteral("disk full"));
    QCOMPARE(TranscodeState::failure(sRoot + "/Phone"), QStringLiteral("ffmpeg ended with code 1"));
}

// Supplies the program's entry point for this test class. The .moc file after it is needed because
// a class with Q_OBJECT is defined in this source file and not in a header.
REELBEAM_TEST_MAIN(TestMovieApi)
#include "tst_movieapi.moc"
