/*
 * Calls the endpoint classes directly with requests built in memory and checks the answers they
 * return, so no socket or server takes part. A method ending in _data fills the rows for the test
 * of the same name, which runs once per row and builds a new endpoint for each. Movie folders are
 * written to disk before the catalogue over them is created, so that its first scan finds them. An
 * answer either carries its bytes or file at once or is pending; for a pending one the test takes
 * over the object, connects to its finished signal and lets the event loop run until the result
 * arrives.
 */
#include "answerprobe.h"
#include "api/browseapiendpoint.h"
#include "phone/command.h"
#include "phone/commandendpoint.h"
#include "api/moviesapiendpoint.h"
#include "api/presetsapiendpoint.h"
#include "hls/playlistendpoint.h"
#include "hls/playlisttags.h"
#include "hls/playlistwait.h"
#include "hls/segmentendpoint.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "http/pageendpoint.h"
#include "library/moviefiles.h"
#include "library/moviecatalogue.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "transcode/transcodequeue.h"
#include "transcode/transcodesettings.h"
#include "web/webendpoint.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

// Compared byte for byte. The phone answers write the charset in capitals without a space before
// it, while the web answers use "; charset=utf-8", so the two spellings cannot share a constant.
const QByteArray kPhoneText = "text/html;charset=UTF-8";
const QByteArray kPlaylistType = "application/vnd.apple.mpegurl;charset=UTF-8";

// The target is given as it would stand in a request line, with its query and percent escapes, so
// that decoding is left to the code under test. Field names are passed in lower case.
HttpRequest get(const QString &sTarget, const QHash<QByteArray, QByteArray> &fields = {})
{
    return fields.isEmpty() ? HttpRequest(QStringLiteral("GET"), sTarget)
                            : HttpRequest(QStringLiteral("GET"), sTarget, fields, QByteArray());
}

// A command that answers with its word and the request's target.
class EchoCommand : public Command
{
public:
    HttpAnswer answer(const HttpRequest &request) override
    {
        // Echoing the whole target, query included, lets a row prove that the command was run and
        // that it saw the request unchanged.
        return Command::body(QStringLiteral("echo ") + request.target());
    }
};

} // namespace

// Holds no fields and has no set-up slots, so the tests share nothing through the object and each
// can be run alone.
class TestEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commands_data();
    void commands();
    void page();
    void web_data();
    void web();
    void segments_data();
    void segments();
    void playlists();
    void playlistWaitsForFirstSegment();
    void playlistWaitIsBounded();
    void presets();
    void browse_data();
    void browse();
    void moviesListing();
};

void TestEndpoints::commands_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("fetchSite");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // A default-constructed QByteArray is null, which commands() takes as "do not send this
    // header". An empty but non-null value would send the header with an empty value, which is
    // another case.
    const QByteArray none;
    QTest::newRow("word") << "/secure?command=echo" << none << none << 200 << QByteArray("echo /secure?command=echo");
    QTest::newRow("word with more") << "/secure?command=echo&dir=/x" << none << none << 200
                                    << QByteArray("echo /secure?command=echo&dir=/x");
    // A word that is unknown, absent or in other case is no error: the answer is 200 with an empty
    // body. Words are thus matched with regard to case.
    QTest::newRow("unknown word") << "/secure?command=nothing" << none << none << 200 << QByteArray();
    QTest::newRow("no word") << "/secure" << none << none << 200 << QByteArray();
    QTest::newRow("word in other case") << "/secure?command=ECHO" << none << none << 200 << QByteArray();
    // The origin names the same host and port as the Host field that commands() sends, so the
    // request passes with both headers present.
    QTest::newRow("same origin") << "/secure?command=echo" << QByteArray("same-origin") << QByteArray("http://pc:8080")
                                 << 200 << QByteArray("echo /secure?command=echo");
    // Either header is enough to refuse a request: this row and the next send just Sec-Fetch-Site,
    // the two after them just Origin. "same-site" is refused like "cross-site", so a neighbouring
    // host name gains nothing.
    QTest::newRow("cross-site") << "/secure?command=echo" << QByteArray("cross-site") << none << 403 << QByteArray();
    QTest::newRow("same-site") << "/secure?command=echo" << QByteArray("same-site") << none << 403 << QByteArray();
    QTest::newRow("other origin") << "/secure?command=echo" << none << QByteArray("http://evil.example") << 403
                                  << QByteArray();
    // The text "null" is what browsers send for an opaque origin. It is a value that matches no
    // host and is refused, unlike the null QByteArray of the other rows, which stands for no
    // header.
    QTest::newRow("null origin") << "/secure?command=echo" << none << QByteArray("null") << 403 << QByteArray();
    // Nothing to refuse: an unknown word does nothing.
    QTest::newRow("cross-site unknown word") << "/secure?command=nothing" << QByteArray("cross-site") << none << 200
                                             << QByteArray();
}

void TestEndpoints::commands()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, fetchSite);
    QFETCH(QByteArray, origin);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    // Declared before the endpoint, which is handed its address: locals are destroyed in reverse
    // order, so the command outlives the endpoint that points to it.
    EchoCommand echo;
    CommandEndpoint endpoint;
    endpoint.add(QStringLiteral("echo"), &echo);
    QHash<QByteArray, QByteArray> fields{{"host", "pc:8080"}};
    // Tests for null and not for empty, to match the meaning that commands_data() gives to a null
    // value.
    if (!fetchSite.isNull())
        fields.insert("sec-fetch-site", fetchSite);
    if (!origin.isNull())
        fields.insert("origin", origin);
    const HttpAnswer answer = endpoint.answer(get(target, fields));

    QCOMPARE(answer.kind(), HttpAnswer::Kind::Bytes);
    QCOMPARE(answer.status(), status);
    // A refusal is checked by its message and ends the row here. The phone form, content type and
    // body below are expected of the 200 rows, including those where no command ran.
    if (status == 403) {
        QCOMPARE(AnswerProbe::errorMessage(answer), QStringLiteral("Not allowed from another site"));
        return;
    }
    QCOMPARE(answer.form(), HttpAnswer::Form::Phone);
    QCOMPARE(answer.contentType(), kPhoneText);
    QCOMPARE(answer.body(), body);
}

void TestEndpoints::page()
{
    PageEndpoint endpoint(HttpAnswer::TestPage);
    // Three unrelated targets, one of them on the path used for commands, have to give the same
    // page: the endpoint answers with the text it was constructed with, whatever is asked.
    for (const char *target : {"/", "/anything", "/secure?x"}) {
        const HttpAnswer answer = endpoint.answer(get(QString::fromLatin1(target)));
        QCOMPARE(answer.form(), HttpAnswer::Form::Phone);
        QCOMPARE(answer.status(), 200);
        QCOMPARE(answer.contentType(), kPhoneText);
        QCOMPARE(answer.body(), HttpAnswer::TestPage.toUtf8());
    }
}

void TestEndpoints::web_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    // The resource whose bytes the body must be, for a 200.
    QTest::addColumn<QString>("resource");

    const QByteArray html = "text/html; charset=utf-8";
    const QByteArray js = "text/javascript; charset=utf-8";
    const QByteArray css = "text/css; charset=utf-8";
    const QByteArray notFound = "text/plain; charset=utf-8";
    // A path into the Qt resources built into the program. web() reads the expected bytes from
    // there, so the rows stay right when the page's content changes.
    const QString index = QStringLiteral(":/web/index.html");
    QTest::newRow("web") << "/web" << 200 << html << index;
    QTest::newRow("web slash") << "/web/" << 200 << html << index;
    // The query plays no part in finding the file, here or for the script with ?v=2 below.
    QTest::newRow("web with a query") << "/web/?player=native" << 200 << html << index;
    QTest::newRow("index by name") << "/web/index.html" << 200 << html << index;
    QTest::newRow("script") << "/web/app.js" << 200 << js << ":/web/app.js";
    QTest::newRow("script with a query") << "/web/api.js?v=2" << 200 << js << ":/web/api.js";
    QTest::newRow("style") << "/web/style.css" << 200 << css << ":/web/style.css";
    QTest::newRow("unknown") << "/web/nothing.js" << 404 << notFound << QString();
    // Resource names are matched with regard to case, so a wrong case is a 404 even where the file
    // system of the machine would accept it.
    QTest::newRow("upper case") << "/web/APP.JS" << 404 << notFound << QString();
    // Resolved, this path would name a script that is served, yet it is a 404: dot segments are
    // refused and not worked out. The next row asks the same with the dots escaped, so the check
    // has to hold for the decoded path as well.
    QTest::newRow("dot dot") << "/web/../web/app.js" << 404 << notFound << QString();
    QTest::newRow("encoded dot dot") << "/web/%2e%2e/web/app.js" << 404 << notFound << QString();
    // A name that merely begins with two dots is not a step upwards, but it gets a 404 too.
    QTest::newRow("dot dot in name") << "/web/lib/..app.js" << 404 << notFound << QString();
    // A folder is neither listed nor given an index page, with or without the slash at its end;
    // /web itself is the exception.
    QTest::newRow("folder") << "/web/lib" << 404 << notFound << QString();
    QTest::newRow("folder slash") << "/web/lib/" << 404 << notFound << QString();
    QTest::newRow("double slash") << "/web//app.js" << 404 << notFound << QString();
    QTest::newRow("hidden") << "/web/.app.js" << 404 << notFound << QString();
    QTest::newRow("source") << "/web/webendpoint.cpp" << 404 << notFound << QString();
    // The prefix has to end at a slash or at the end of the path; a longer word that starts with
    // "web" is not under it.
    QTest::newRow("not web") << "/webx" << 404 << notFound << QString();
}

void TestEndpoints::web()
{
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, resource);

    WebEndpoint endpoint;
    const HttpAnswer answer = endpoint.answer(get(target));
    QCOMPARE(answer.kind(), HttpAnswer::Kind::Bytes);
    QCOMPARE(answer.form(), HttpAnswer::Form::Standard);
    QCOMPARE(answer.status(), status);
    QCOMPARE(answer.contentType(), contentType);
    // Checked before the status is looked at, since the 404 has to carry this field as well as the
    // files.
    QCOMPARE(AnswerProbe::field(answer, "X-Content-Type-Options"), QByteArray("nosniff"));
    if (status != 200) {
        // The 404 body is a fixed text that does not repeat the requested path.
        QCOMPARE(answer.body(), QByteArray("Not found\n"));
        return;
    }
    QFile file(resource);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(answer.body(), file.readAll());
    // no-cache lets a browser keep the file but makes it ask before each use. The ETag exchange
    // further down depends on this.
    QCOMPARE(AnswerProbe::field(answer, "Cache-Control"), QByteArray("no-cache"));
    QCOMPARE(AnswerProbe::field(answer, "Referrer-Policy"), QByteArray("no-referrer"));
    const QByteArray policy = AnswerProbe::field(answer, "Content-Security-Policy");
    // Each directive is looked for by itself, so their order and any further ones are left open.
    // The blob: source for media is needed when a script feeds the player through an object URL.
    for (const char *directive : {"default-src 'self'", "script-src 'self'", "object-src 'none'",
                                  "frame-ancestors 'none'", "base-uri 'none'", "media-src 'self' blob:"})
        QVERIFY2(policy.contains(directive), policy.constData());
    // One substring covers the keywords 'unsafe-inline' and 'unsafe-eval' alike, in whichever
    // directive they might turn up.
    QVERIFY2(!policy.contains("unsafe"), policy.constData());

    // Opened again, the page revalidates the file: 304 for the one it has,
    // with the same policy, and the file for an older one.
    const QByteArray tag = AnswerProbe::field(answer, "ETag");
    // A strong tag: quotes around exactly 32 lower-case hexadecimal digits, with no W/ in front.
    // \A and \z tie the pattern to the whole value; $ would also accept a line feed at the end.
    QVERIFY2(QRegularExpression("\\A\"[0-9a-f]{32}\"\\z").match(QString::fromLatin1(tag)).hasMatch(), tag.constData());
    // The tag goes back exactly as it was received, quotes included.
    const HttpAnswer again = endpoint.answer(HttpRequest("GET", target, {{"host", "127.0.0.1"}, {"if-none-match", tag}}, {}));
    QCOMPARE(again.status(), 304);
    QVERIFY(again.body().isEmpty());
    QCOMPARE(AnswerProbe::field(again, "Content-Security-Policy"), policy);
    // "0" is a well-formed tag but can never equal one of 32 digits, so it plays the part of an
    // outdated copy and the whole file comes again.
    const HttpAnswer older = endpoint.answer(HttpRequest("GET", target, {{"host", "127.0.0.1"}, {"if-none-match", "\"0\""}}, {}));
    QCOMPARE(older.status(), 200);
    QCOMPARE(older.body(), answer.body());
}

// Over a root with:
//   plain/stream-001.ts      a file in a folder the user filled
//   plain/fifo.ts            a FIFO
//   plain/folder.ts/         a folder
//   plain/link.ts            a link to a file outside the root
//   job/                     a transcode (params.txt) that lists stream-001.ts
//   job/stream-001.ts, job/stream-002.ts
//   done/                    a finished transcode: complete.txt
//   done/stream-002.ts       not listed, served all the same
// and beside the root: outside.ts.
void TestEndpoints::segments_data()
{
    // The three outcomes differ for the client: "file" opens the segment, "missing" is an empty
    // 404 for a proper path with nothing to serve yet, and "dropped" gives no HTTP answer at all
    // for a path or file that must not be served.
    QTest::addColumn<QString>("target");
    // "file" with the expected length, "missing" or "dropped".
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<qint64>("size");

    // The files that are served have different lengths, 1880, 376 and 188 bytes, so the length
    // shows which one was opened.
    QTest::newRow("regular") << "/plain/stream-001.ts" << "file" << qint64(1880);
    // %2D is a hyphen, so this names the same file as the row above once it is decoded.
    QTest::newRow("encoded name") << "/plain/stream%2D001.ts" << "file" << qint64(1880);
    QTest::newRow("listed segment") << "/job/stream-001.ts" << "file" << qint64(376);
    // The playlist in this folder lists just stream-001.ts. With complete.txt present the list no
    // longer matters, since nothing is being written any more.
    QTest::newRow("finished transcode") << "/done/stream-002.ts" << "file" << qint64(188);
    QTest::newRow("not there") << "/plain/stream-009.ts" << "missing" << qint64(0);
    QTest::newRow("not there, no folder") << "/nothing/stream-001.ts" << "missing" << qint64(0);
    // The file exists, but the playlist of the running transcode does not list it, so it may still
    // be growing. Served now, it could reach the player cut short; a 404 makes the player ask
    // again.
    QTest::newRow("unfinished segment") << "/job/stream-002.ts" << "missing" << qint64(0);
    QTest::newRow("not yet there in a transcode") << "/job/stream-003.ts" << "missing" << qint64(0);
    QTest::newRow("out of the root") << "/../outside.ts" << "dropped" << qint64(0);
    QTest::newRow("out of the root, encoded") << "/%2E%2E/outside.ts" << "dropped" << qint64(0);
    // Nothing exists there, and still the outcome is "dropped" and not "missing": a path out of
    // the root is judged before the disk is looked at, or at least gives the same result either
    // way.
    QTest::newRow("out of the root, not there") << "/../nothing.ts" << "dropped" << qint64(0);
    // One step down and two up ends beside the root. A check for a leading ".." alone would let
    // this through.
    QTest::newRow("down and out") << "/plain/../../outside.ts" << "dropped" << qint64(0);
    // The path itself stays inside the root. That it leads outside shows only once the link is
    // resolved.
    QTest::newRow("link out") << "/plain/link.ts" << "dropped" << qint64(0);
    // Opening a FIFO for reading normally blocks until something writes to it, so the kind of file
    // has to be settled without such an open; otherwise this row would hang.
    QTest::newRow("fifo") << "/plain/fifo.ts" << "dropped" << qint64(0);
    QTest::newRow("folder") << "/plain/folder.ts" << "dropped" << qint64(0);
    QTest::newRow("control character") << "/plain/%01.ts" << "dropped" << qint64(0);
    // Nothing has this name, yet it is not "missing": the slash at the end already makes the path
    // unfit for a segment.
    QTest::newRow("trailing slash") << "/plain/none.ts/" << "dropped" << qint64(0);
}

void TestEndpoints::segments()
{
    QFETCH(QString, target);
    QFETCH(QString, outcome);
    QFETCH(qint64, size);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString sRoot = dir.filePath(QStringLiteral("root"));
    // This write comes before mkfifo and the link because it also brings root/plain into being;
    // neither of those creates parent folders.
    QVERIFY(TestFiles::write(sRoot + "/plain/stream-001.ts", QByteArray(1880, 'G')));
    QVERIFY(::mkfifo(QFile::encodeName(sRoot + "/plain/fifo.ts").constData(), 0600) == 0);
    QVERIFY(QDir().mkpath(sRoot + "/plain/folder.ts"));
    // Filled with 'O' where the files inside the root hold 'G', so its content could not pass for
    // a segment's.
    QVERIFY(TestFiles::write(dir.filePath(QStringLiteral("outside.ts")), QByteArray(188, 'O')));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside.ts")), sRoot + "/plain/link.ts"));
    // The params file is what marks the folder as a transcode. The plain folder has none, and its
    // files are served without a look at any playlist.
    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/job", MovieFiles::Params), "{ \"a\": \"b\" }"));
    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/job", MovieFiles::Playlist), AnswerProbe::vlcPlaylist({"stream-001.ts"}, false)));
    QVERIFY(TestFiles::write(sRoot + "/job/stream-001.ts", QByteArray(376, 'G')));
    QVERIFY(TestFiles::write(sRoot + "/job/stream-002.ts", QByteArray(188, 'G')));
    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/done", MovieFiles::Params), "{ \"a\": \"b\" }"));
    // Lists a segment that is not on disk and leaves out the one that is, so the "finished
    // transcode" row can pass only if the list is disregarded.
    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/done", MovieFiles::Playlist), AnswerProbe::vlcPlaylist({"stream-001.ts"}, true)));
    QVERIFY(TestFiles::write(MovieFiles::path(sRoot + "/done", MovieFiles::Complete), ""));
    QVERIFY(TestFiles::write(sRoot + "/done/stream-002.ts", QByteArray(188, 'G')));

    // Gets the root folder and no catalogue, so what it knows about a transcode comes from the
    // files in the movie's folder.
    SegmentEndpoint endpoint(sRoot);
    const HttpAnswer answer = endpoint.answer(get(target));
    if (outcome == QLatin1String("file")) {
        QCOMPARE(answer.kind(), HttpAnswer::Kind::File);
        QCOMPARE(answer.status(), 200);
        QCOMPARE(answer.contentType(), QByteArray("video/mp2t"));
        QCOMPARE(answer.contentLength(), size);
        // The label keeps the target as it was sent. For the encoded row it is
        // /plain/stream%2D001.ts, although the file opened is stream-001.ts.
        QCOMPARE(answer.fileLabel(), target);
        QVERIFY(answer.file() && answer.file()->isOpen());
        // The file has to be handed over positioned at its start; reading on from anywhere else
        // would give fewer bytes than the length announced.
        QCOMPARE(answer.file()->readAll(), QByteArray(size, 'G'));
    } else if (outcome == QLatin1String("missing")) {
        QCOMPARE(answer.kind(), HttpAnswer::Kind::Bytes);
        QCOMPARE(answer.form(), HttpAnswer::Form::Phone);
        QCOMPARE(answer.status(), 404);
        // The 404 for phones has neither a content type nor a body, unlike the "Not found" text of
        // the web endpoint.
        QVERIFY(answer.contentType().isEmpty());
        QVERIFY(answer.body().isEmpty());
    } else {
        QCOMPARE(answer.kind(), HttpAnswer::Kind::Dropped);
        QVERIFY(!answer.file());
    }
}

// Over a root with a finished movie, a transcode in progress that lists its
// first segment, and a folder in progress that no transcode of ours made.
void TestEndpoints::playlists()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both playlists name the same two segments and differ just in the flag for a finished movie,
    // so a mix-up of the two folders shows in the body.
    const QByteArray finished = AnswerProbe::vlcPlaylist({"stream-001.ts", "stream-002.ts"}, true);
    const QByteArray running = AnswerProbe::vlcPlaylist({"stream-001.ts", "stream-002.ts"}, false);
    QVERIFY(TestFiles::write(MovieFiles::path(dir.filePath("Done"), MovieFiles::Playlist), finished));
    QVERIFY(TestFiles::write(MovieFiles::path(dir.filePath("Done"), MovieFiles::Complete), ""));
    QVERIFY(TestFiles::write(MovieFiles::path(dir.filePath("Job"), MovieFiles::Params), "{ \"a\": \"b\" }"));
    QVERIFY(TestFiles::write(MovieFiles::path(dir.filePath("Job"), MovieFiles::Playlist), running));
    // This folder has a playlist but no params file, which is what sets it apart from Job, and its
    // playlist lists no segment.
    QVERIFY(TestFiles::write(MovieFiles::path(dir.filePath("Mine"), MovieFiles::Playlist), AnswerProbe::vlcPlaylist({}, false)));
    MovieCatalogue movies(dir.path());
    // QTRY_VERIFY keeps the event loop running while it waits. Without a finished scan the
    // catalogue might not know the folders yet, and the rows would test the wrong case.
    QTRY_VERIFY(movies.isScanned());
    // Used by all the rows below, so the count of requests made under a tag runs on from one row
    // to the next.
    PlaylistTags tags;
    PlaylistEndpoint endpoint(&movies, &tags, 5000);

    struct Row
    {
        const char *target;
        QByteArray body;
    };
    // The rows cannot be reordered. The four short answers for tag "t" use up its count and the
    // fifth request gets the real playlist, while "other" starts a count of its own. A finished
    // movie is given in full from the first request, with or without a tag. An unknown folder or a
    // control character gets a 200 with an empty body, not a 404.
    const QList<Row> rows = {
        {"/Done/stream.m3u8", finished},
        {"/Done/stream.m3u8?tag=a", finished},
        {"/Nothing/stream.m3u8", QByteArray()},
        {"/%01/stream.m3u8", QByteArray()},
        // In progress: the short playlist for a tag's first four requests,
        // then the movie's own.
        {"/Job/stream.m3u8?tag=t", PlaylistEndpoint::ShortPlaylist.toUtf8()},
        {"/Job/stream.m3u8?tag=t", PlaylistEndpoint::ShortPlaylist.toUtf8()},
        {"/Job/stream.m3u8?tag=t", PlaylistEndpoint::ShortPlaylist.toUtf8()},
        {"/Job/stream.m3u8?tag=t", PlaylistEndpoint::ShortPlaylist.toUtf8()},
        {"/Job/stream.m3u8?tag=t", running},
        {"/Job/stream.m3u8?tag=other", PlaylistEndpoint::ShortPlaylist.toUtf8()},
        // Not made by a transcode here: never held, and its first segment
        // is not named before it is listed.
        {"/Mine/stream.m3u8", PlaylistEndpoint::ShortPlaylistHead.toUtf8()},
    };
    for (const Row &row : rows) {
        const HttpAnswer answer = endpoint.answer(get(QString::fromLatin1(row.target)));
        // Prints the target when it fails, as the line number alone would not tell which row of
        // the loop it was. It also makes sure that no row is left pending.
        QVERIFY2(answer.kind() == HttpAnswer::Kind::Bytes, row.target);
        QCOMPARE(answer.form(), HttpAnswer::Form::Phone);
        QCOMPARE(answer.status(), 200);
        QCOMPARE(answer.contentType(), kPlaylistType);
        QCOMPARE(answer.body(), row.body);
    }
}

// A transcode that has listed no segment yet holds the answer until it
// lists one, then gets the short playlist that names it.
void TestEndpoints::playlistWaitsForFirstSegment()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString sMovie = dir.filePath(QStringLiteral("Job"));
    QVERIFY(TestFiles::write(MovieFiles::path(sMovie, MovieFiles::Params), "{ \"a\": \"b\" }"));
    QVERIFY(TestFiles::write(MovieFiles::path(sMovie, MovieFiles::Playlist), AnswerProbe::vlcPlaylist({}, false)));
    MovieCatalogue movies(dir.path());
    QTRY_VERIFY(movies.isScanned());
    PlaylistTags tags;
    // The longest wait, 60000, is far beyond the 20000 ms allowed below, so an answer in time can
    // come only from the segment being listed and not from the wait running out.
    PlaylistEndpoint endpoint(&movies, &tags, 60000);

    const HttpAnswer answer = endpoint.answer(get(QStringLiteral("/Job/stream.m3u8")));
    QCOMPARE(answer.kind(), HttpAnswer::Kind::Pending);
    // The test becomes the owner of the pending object and has to delete it, which the unique_ptr
    // does at the end.
    std::unique_ptr<PendingAnswer> pPending(answer.pendingAnswer());
    QVERIFY(qobject_cast<PlaylistWait *>(pPending.get()));
    std::optional<HttpAnswer> result;
    int iFinished = 0;
    // Connected before the event loop runs again, so the signal cannot be missed. The counter is
    // kept beside the result because a second report would just overwrite the first unseen.
    connect(pPending.get(), &PendingAnswer::finished, this, [&](const HttpAnswer &finished) {
        result = finished;
        ++iFinished;
    });

    // Several polls pass without an answer while nothing is listed.
    QTest::qWait(3 * PlaylistWait::CheckMs);
    QVERIFY(!result);
    // The segment is written before the playlist that names it, so a poll that falls between the
    // two writes cannot find an entry without its file.
    QVERIFY(TestFiles::write(sMovie + "/stream-001.ts", QByteArray(188, 'G')));
    QVERIFY(TestFiles::write(MovieFiles::path(sMovie, MovieFiles::Playlist), AnswerProbe::vlcPlaylist({"stream-001.ts"}, false)));
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    QCOMPARE(result->kind(), HttpAnswer::Kind::Bytes);
    QCOMPARE(result->form(), HttpAnswer::Form::Phone);
    QCOMPARE(result->contentType(), kPlaylistType);
    // The real playlist exists by now, but a first request still gets the short one, as in
    // playlists().
    QCOMPARE(result->body(), PlaylistEndpoint::ShortPlaylist.toUtf8());
    // Reported once.
    QTest::qWait(2 * PlaylistWait::CheckMs);
    QCOMPARE(iFinished, 1);
}

// A transcode that never lists a segment gets the short playlist without
// an entry once the longest wait has passed; a wait whose catalogue is gone
// (the service stopped) ends with the empty body at its next look.
void TestEndpoints::playlistWaitIsBounded()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(TestFiles::write(MovieFiles::path(dir.filePath("Slow"), MovieFiles::Params), "{ \"a\": \"b\" }"));
    QVERIFY(TestFiles::write(MovieFiles::path(dir.filePath("Slow"), MovieFiles::Playlist), AnswerProbe::vlcPlaylist({}, false)));
    MovieCatalogue movies(dir.path());
    // A plain pointer, because this catalogue is deleted in the middle of the test while the
    // endpoint and the wait made from it still exist.
    auto *pStopped = new MovieCatalogue(dir.path());
    QTRY_VERIFY(movies.isScanned() && pStopped->isScanned());
    PlaylistTags tags;
    // The two limits keep the causes apart: 1000 runs out well within the 10 seconds allowed
    // below, whereas 60000 does not, so the second wait can end in time only because its catalogue
    // went away.
    PlaylistEndpoint bounded(&movies, &tags, 1000);
    PlaylistEndpoint stopping(pStopped, &tags, 60000);

    // Both requests are made while both catalogues exist. After the delete the stopping endpoint
    // is not asked again; just its wait goes on.
    const HttpAnswer slow = bounded.answer(get(QStringLiteral("/Slow/stream.m3u8")));
    const HttpAnswer gone = stopping.answer(get(QStringLiteral("/Slow/stream.m3u8")));
    QCOMPARE(slow.kind(), HttpAnswer::Kind::Pending);
    QCOMPARE(gone.kind(), HttpAnswer::Kind::Pending);
    std::unique_ptr<PendingAnswer> pSlow(slow.pendingAnswer());
    std::unique_ptr<PendingAnswer> pGone(gone.pendingAnswer());
    std::optional<HttpAnswer> slowResult;
    std::optional<HttpAnswer> goneResult;
    connect(pSlow.get(), &PendingAnswer::finished, this, [&](const HttpAnswer &a) { slowResult = a; });
    connect(pGone.get(), &PendingAnswer::finished, this, [&](const HttpAnswer &a) { goneResult = a; });
    // Deleted once the wait is under way and its handler connected. The wait has to notice this by
    // itself at its next poll, since nothing here tells it.
    delete pStopped;

    QTRY_VERIFY_WITH_TIMEOUT(goneResult.has_value(), 10000);
    QCOMPARE(goneResult->contentType(), kPlaylistType);
    QCOMPARE(goneResult->body(), QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(slowResult.has_value(), 10000);
    QCOMPARE(slowResult->contentType(), kPlaylistType);
    QCOMPARE(slowResult->body(), PlaylistEndpoint::ShortPlaylistHead.toUtf8());
}

// The JSON of a standard answer, with the fields every API answer has.
static QJsonObject apiJson(const HttpAnswer &answer)
{
    // Returns an empty object when a field is wrong, as QCOMPARE cannot be used in a function that
    // returns a value. The error then shows where a caller looks up a value it needs. Text that is
    // not valid JSON ends the same way.
    if (answer.form() != HttpAnswer::Form::Standard || answer.contentType() != "application/json"
        || AnswerProbe::field(answer, "Cache-Control") != "no-store")
        return {};
    return QJsonDocument::fromJson(answer.body()).object();
}

void TestEndpoints::presets()
{
    PresetsApiEndpoint endpoint;
    const HttpAnswer answer = endpoint.answer(get(QStringLiteral("/api/presets")));
    QCOMPARE(answer.status(), 200);
    const QJsonArray presets = apiJson(answer).value(QStringLiteral("presets")).toArray();
    // Without this an empty list would pass, since the loop would have nothing to check.
    QVERIFY(!presets.isEmpty());
    for (const QJsonValue &preset : presets) {
        // A missing key reads as an empty string, and a missing or non-numeric width as 0, so
        // these checks also prove that the keys are present with the right type.
        QVERIFY(!preset[QStringLiteral("name")].toString().isEmpty());
        QVERIFY(!preset[QStringLiteral("label")].toString().isEmpty());
        QVERIFY(preset[QStringLiteral("width")].toInt() > 0);
    }
}

// Over a folder with a subfolder, a video, a text file and a link.
void TestEndpoints::browse_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    // "{dir}" stands for the folder. The entries' names and types
    // ("B/dir a.mkv/file"), folders first, or the error.
    QTest::addColumn<QString>("expected");

    // Folder B comes first, then the files sorted without regard to case: in byte order "Film.MKV"
    // would stand before "a.mp4". The extension is matched in either case too, and notes.txt is
    // left out as it is no video.
    QTest::newRow("folder") << "dir={dir}" << 200 << "B/dir a.mp4/file Film.MKV/file";
    QTest::newRow("empty folder") << "dir={dir}/B" << 200 << "";
    QTest::newRow("relative") << "dir=relative/x" << 400 << "Path is not absolute and clean";
    // This leads back to a folder that exists, but the path is refused as it is written and not
    // tidied up first. The two rows below treat extra slashes alike.
    QTest::newRow("dot dot") << "dir={dir}/B/.." << 400 << "Path is not absolute and clean";
    QTest::newRow("trailing slash") << "dir={dir}/" << 400 << "Path is not absolute and clean";
    QTest::newRow("double slash") << "dir={dir}//B" << 400 << "Path is not absolute and clean";
    // No such folder exists, yet the result is 400 and not 404, so the character is checked before
    // the disk.
    QTest::newRow("control character") << "dir={dir}/%01" << 400 << "Control character in path";
    QTest::newRow("not there") << "dir={dir}/none" << 404 << "Folder not found";
    QTest::newRow("a file") << "dir={dir}/a.mp4" << 400 << "Not a folder";
}

void TestEndpoints::browse()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("B"))));
    QVERIFY(TestFiles::write(dir.filePath(QStringLiteral("a.mp4")), "x"));
    QVERIFY(TestFiles::write(dir.filePath(QStringLiteral("Film.MKV")), "x"));
    QVERIFY(TestFiles::write(dir.filePath(QStringLiteral("notes.txt")), "x"));

    BrowseApiEndpoint endpoint;
    // Just the folder's path is encoded here, its slashes included. Encoding the whole query would
    // turn the %01 of a row into %2501, and the endpoint would then see the text "%01" and no
    // control character.
    const QString sTarget = QStringLiteral("/api/browse?") + QString(query).replace(QStringLiteral("{dir}"), QString::fromLatin1(QUrl::toPercentEncoding(dir.path())));
    const HttpAnswer answer = endpoint.answer(get(sTarget));
    QCOMPARE(answer.status(), status);
    const QJsonObject json = apiJson(answer);
    if (status != 200) {
        QCOMPARE(json.value(QStringLiteral("errorMessage")).toString(), expected);
        return;
    }
    QStringList entries;
    for (const QJsonValue &entry : json.value(QStringLiteral("entries")).toArray()) {
        entries << entry[QStringLiteral("name")].toString() + QLatin1Char('/') + entry[QStringLiteral("type")].toString();
        // A client can send this path back as the next dir. Joining with a single slash is right
        // because dir has no slash at its end, which the rows above require.
        QCOMPARE(entry[QStringLiteral("path")].toString(),
                 json.value(QStringLiteral("dir")).toString() + QLatin1Char('/') + entry[QStringLiteral("name")].toString());
    }
    // For the empty folder the joined list is an empty string, which is what that row expects.
    QCOMPARE(entries.join(QLatin1Char(' ')), expected);
    QCOMPARE(json.value(QStringLiteral("parent")).toString(), QFileInfo(json.value(QStringLiteral("dir")).toString()).path());
}

// The listing waits for the first scan when asked before it ended.
void TestEndpoints::moviesListing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(TestFiles::write(MovieFiles::path(dir.filePath("Done"), MovieFiles::Playlist), AnswerProbe::vlcPlaylist({"stream-001.ts"}, true)));
    QVERIFY(TestFiles::write(MovieFiles::path(dir.filePath("Done"), MovieFiles::Complete), ""));
    MovieCatalogue movies(dir.path());
    TranscodeSettings transcode;
    transcode.sRootFolder = dir.path();
    // The queue is over the same folder but is given no job, so the one movie listed comes from
    // the catalogue.
    TranscodeQueue creator(transcode);
    MoviesApiEndpoint endpoint(&movies, &creator);

    HttpAnswer answer = endpoint.answer(get(QStringLiteral("/api/movies")));
    // Whether the scan has ended by now is a matter of timing, so both kinds of answer are
    // accepted. The checks after this block are the same for both.
    if (answer.kind() == HttpAnswer::Kind::Pending) {
        std::unique_ptr<PendingAnswer> pPending(answer.pendingAnswer());
        std::optional<HttpAnswer> result;
        connect(pPending.get(), &PendingAnswer::finished, this, [&](const HttpAnswer &a) { result = a; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        // Copied out here because the pending object and its result end with this block.
        answer = *result;
    }
    QCOMPARE(answer.status(), 200);
    const QJsonArray list = apiJson(answer).value(QStringLiteral("movies")).toArray();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0)[QStringLiteral("name")].toString(), QStringLiteral("Done"));
    QCOMPARE(list.at(0)[QStringLiteral("playlist")].toString(), QStringLiteral("/Done/stream.m3u8"));
    // The key has to be present with the value null: a missing key gives an undefined value, for
    // which isNull() is false.
    QVERIFY(list.at(0)[QStringLiteral("failure")].isNull());

    // An empty root: an empty list.
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    MovieCatalogue none(empty.path());
    // Here the scan is waited for, so the answer has to come at once and a pending one would be an
    // error.
    QTRY_VERIFY(none.isScanned());
    MoviesApiEndpoint emptyEndpoint(&none, &creator);
    const HttpAnswer emptyAnswer = emptyEndpoint.answer(get(QStringLiteral("/api/movies")));
    QCOMPARE(emptyAnswer.kind(), HttpAnswer::Kind::Bytes);
    // Compared as bytes and not as JSON, so the array has to be there even when it is empty, and
    // the text has no spaces.
    QCOMPARE(emptyAnswer.body(), QByteArray("{\"movies\":[]}"));
}

// The class with Q_OBJECT is defined in a source file and not in a header, so the output of moc
// has to be included after it, as the next line does.
REELBEAM_TEST_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
