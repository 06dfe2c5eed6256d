/*
 * Sends hand-written HTTP requests to a running server and compares the raw answers: status lines,
 * header fields, JSON bodies and what is left on disk. initTestCase makes one server fixture and
 * one folder of sample files that the tests share, and Qt Test runs the slots in the order of
 * their declaration, so a test sees what earlier ones left behind. A _data slot fills a table
 * whose rows go one by one to the slot of the same name. A few tests skip the socket and call the
 * host check or the chain check directly, or read the built-in web resources.
 */
#include "rawclient.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "testfiles.h"

#include "core/settings.h"
#include "http/hostcheck.h"
#include "http/requesthead.h"
#include "service/mediaserver.h"
#include "transcode/chaincheck.h"
#include "transcode/presets.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUrl>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

// The web player's JSON API and pages: what a browser on the local network
// gets, and what a page of another site, a rebound DNS name or a hostile
// client does not.
class TestWebApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refused_data();
    void refused();
    void preflightGetsNoGrant();
    void hostCheck_data();
    void hostCheck();
    void headArrivingInPieces();
    // Has to run before mediaAndPosterOverTheSocket, which adds real.mkv to the same videos
    // folder; the exact listing compared here would then have one entry too many.
    void browse();
    void deleteTakesOnlyTheLink();
    void deleteMovie();
    void presetsPassTheChainCheck();
    void presetsListed();
    void allowOfEachPath_data();
    void allowOfEachPath();
    void webMovieOverTheSocket();
    void mediaAndPosterOverTheSocket();
    void webFiles_data();
    void webFiles();
    void pagesAreSmall();
    void legacyRoutesUnchanged();

private:
    // value(0) gives an empty array when there is no line at all, so a connection that ends
    // without a byte shows up as a failed comparison, not as an access out of range.
    static QByteArray statusLine(const QByteArray &answer) { return RawClient::headerLines(answer).value(0); }
    QByteArray post(const QByteArray &body, const QByteArray &contentType = "application/json");

    std::unique_ptr<ServerFixture> m_pFixture;
    // Sample files outside the server's movie root, so a test can tell a change to the movies from
    // a change to the videos they are made from. QTemporaryDir removes the folder when the test
    // object goes.
    QTemporaryDir m_files;
};

void TestWebApi::initTestCase()
{
    QVERIFY(m_files.isValid());
    // The content is never decoded: the rows of refused_data and the folder listing need a file
    // that exists and has a video's name. Because it exists, rows that use it are not refused
    // merely for a missing file.
    QVERIFY(TestFiles::write(m_files.filePath("videos/clip.mp4"), "not really a video"));
    QVERIFY(TestFiles::write(m_files.filePath("videos/notes.txt"), "text"));
    // Ends like a video, so the leading dot is the one reason for browse to leave it out.
    QVERIFY(TestFiles::write(m_files.filePath("videos/.hidden.mkv"), "hidden"));
    QVERIFY(QDir().mkpath(m_files.filePath("videos/Season 1")));
    m_pFixture = std::make_unique<ServerFixture>();
    // A movie for the refusals of its position and stream.
    QVERIFY(QDir().mkpath(m_pFixture->root() + "/Web"));
}

// Builds the bytes of a create request and sends nothing. The length is counted from the body, so
// it is right for an empty body too, and the Host is a plain address that passes the host check.
// The content type goes in as given, so that rows can try wrong ones.
QByteArray TestWebApi::post(const QByteArray &body, const QByteArray &contentType)
{
    return "POST /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A row is one complete request and the exact status line it must get. The status also pins the
// order of the server's checks: where a request has two things wrong, the expected code tells
// which of them is looked at first.
void TestWebApi::refused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    // Spliced into JSON text below without escaping, which works as long as the temporary path
    // holds no quote or backslash.
    const QByteArray file = m_files.filePath("videos/clip.mp4").toUtf8();

    // DNS rebinding: a page of another site reaches the server under its own name.
    QTest::addRow("foreign host") << QByteArray("GET /api/movies HTTP/1.1\r\nHost: evil.example\r\n\r\n") << QByteArray("HTTP/1.1 403 Forbidden");
    // Begins with a full IPv4 address but is a DNS name, so comparing only the start of the field
    // would let it through.
    QTest::addRow("rebound ip-like name") << QByteArray("GET /api/movies HTTP/1.1\r\nHost: 127.0.0.1.nip.io\r\n\r\n") << QByteArray("HTTP/1.1 403 Forbidden");
    QTest::addRow("no host") << QByteArray("GET /api/movies HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 403 Forbidden");
    // The first Host alone would pass. A repeated field makes the request malformed, hence 400 and
    // not the 403 of a foreign name.
    QTest::addRow("two hosts") << QByteArray("GET /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    // The type is right and no movie x exists: 403 instead of 404 shows that the host is judged
    // before the movie is looked up.
    QTest::addRow("foreign host on a change") << QByteArray("DELETE /api/movies/x HTTP/1.1\r\nHost: evil.example\r\nContent-Type: application/json\r\n\r\n") << QByteArray("HTTP/1.1 403 Forbidden");

    // Cross-origin form posts: the body types a browser sends without a preflight.
    QTest::addRow("text/plain") << post("{\"file\":\"" + file + "\",\"preset\":\"phone\"}", "text/plain") << QByteArray("HTTP/1.1 415 Unsupported Media Type");
    QTest::addRow("form") << post("file=x&preset=phone", "application/x-www-form-urlencoded") << QByteArray("HTTP/1.1 415 Unsupported Media Type");
    QTest::addRow("multipart") << post("--b\r\n\r\n--b--", "multipart/form-data; boundary=b") << QByteArray("HTTP/1.1 415 Unsupported Media Type");
    // Shares its first 16 characters with application/json, so a prefix comparison is not enough.
    // A parameter after a semicolon is fine, as deleteMovie shows.
    QTest::addRow("json look-alike") << post("{}", "application/jsonx") << QByteArray("HTTP/1.1 415 Unsupported Media Type");
    QTest::addRow("no type") << QByteArray("POST /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}") << QByteArray("HTTP/1.1 415 Unsupported Media Type");
    // The type is required although a DELETE has no body here, and it is checked before the lookup
    // that would give 404 for x.
    QTest::addRow("delete without type") << QByteArray("DELETE /api/movies/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("HTTP/1.1 415 Unsupported Media Type");

    // Bodies: only a known length, and a small one.
    QTest::addRow("chunked") << QByteArray("POST /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n") << QByteArray("HTTP/1.1 411 Length Required");
    // 65537 is 64 * 1024 + 1. No body follows, so the answer has to come from the announced
    // length; a server that first waited for the bytes would not get them.
    QTest::addRow("oversized") << QByteArray("POST /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 65537\r\n\r\n") << QByteArray("HTTP/1.1 413 Content Too Large");
    QTest::addRow("length not a number") << QByteArray("POST /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: -1\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    // The two body bytes fit the first length. The second one contradicts it, and picking either
    // would be a guess about where the request ends.
    QTest::addRow("two lengths") << QByteArray("POST /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}") << QByteArray("HTTP/1.1 400 Bad Request");
    // In old HTTP syntax a line that starts with a space continues the field before it, so " x: y"
    // would become part of the Host value. The head is refused as malformed instead of being
    // joined.
    QTest::addRow("folded field") << QByteArray("GET /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\n x: y\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("head too large") << QByteArray("GET /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + QByteArray(70000, 'a') + "\r\n\r\n") << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");

    // Bodies that are not what the create takes.
    QTest::addRow("bad json") << post("{\"file\":") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("json array") << post("[\"" + file + "\",\"phone\"]") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("empty body") << post("") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("file not text") << post("{\"file\":7,\"preset\":\"phone\"}") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("preset not listed") << post("{\"file\":\"" + file + "\",\"preset\":\"4k\"}") << QByteArray("HTTP/1.1 400 Bad Request");
    // A preset is chosen by name. Chain text in its place has to fail like an unknown name and
    // must not reach the transcoder.
    QTest::addRow("chain as preset") << post("{\"file\":\"" + file + "\",\"preset\":\":sout=#std{dst=/tmp/x}\"}") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("no preset") << post("{\"file\":\"" + file + "\"}") << QByteArray("HTTP/1.1 400 Bad Request");
    // The transcode queue's checks of the input path apply as to the create command.
    QTest::addRow("relative file") << post("{\"file\":\"videos/clip.mp4\",\"preset\":\"phone\"}") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("file as option") << post("{\"file\":\"--sout=#std\",\"preset\":\"phone\"}") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("file as url") << post("{\"file\":\"http://evil.example/x\",\"preset\":\"phone\"}") << QByteArray("HTTP/1.1 400 Bad Request");
    // The C++ literal \\n puts a backslash and an n into the request, which is valid JSON. The
    // line feed appears when the JSON is parsed, so the path has to be checked after decoding.
    QTest::addRow("control char in file") << post("{\"file\":\"/tmp/a\\nb.mp4\",\"preset\":\"phone\"}") << QByteArray("HTTP/1.1 400 Bad Request");
    // Absolute and well formed, so the path passes the checks of its form; a file that is not
    // there gives 404, unlike the 400 rows above.
    QTest::addRow("missing file") << post("{\"file\":\"/nonexistent/clip.mp4\",\"preset\":\"phone\"}") << QByteArray("HTTP/1.1 404 Not Found");

    // Names of movies to delete: one folder directly below the root, no more.
    const QByteArray del = "DELETE /api/movies/";
    const QByteArray delTail = " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n\r\n";
    QTest::addRow("delete dot-dot") << del + ".." + delTail << QByteArray("HTTP/1.1 400 Bad Request");
    // Decodes to ".." and must get the same answer as the row above, so the name has to be judged
    // after percent-decoding.
    QTest::addRow("delete encoded dot-dot") << del + "%2e%2e" + delTail << QByteArray("HTTP/1.1 400 Bad Request");
    // An encoded slash is treated like the plain one in the next row: the target is no movie's
    // path and gets 404, not the 400 of a bad name.
    QTest::addRow("delete with slash") << del + "a%2F..%2F.." + delTail << QByteArray("HTTP/1.1 404 Not Found");
    QTest::addRow("delete below a movie") << del + "a/b" + delTail << QByteArray("HTTP/1.1 404 Not Found");
    QTest::addRow("delete control char") << del + "a%01b" + delTail << QByteArray("HTTP/1.1 400 Bad Request");
    // The byte 0xFF cannot occur in UTF-8, so the decoded name is no text at all.
    QTest::addRow("delete not utf-8") << del + "%ff" + delTail << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("delete unknown") << del + "nothing" + delTail << QByteArray("HTTP/1.1 404 Not Found");

    // One movie's stream and position: one plain name of a movie folder.
    auto get = [](const QByteArray &target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; };
    // The counterpart of post() for a free target. Host, type and length are good, so the name,
    // the body or the method decides the answer.
    auto put = [](const QByteArray &target, const QByteArray &body) {
        return "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    QTest::addRow("stream dot-dot") << get("/api/movies/%2e%2e/stream.m3u8") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("stream control char") << get("/api/movies/a%0Ab/stream.m3u8") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("stream unknown") << get("/api/movies/nothing/stream.m3u8") << QByteArray("HTTP/1.1 404 Not Found");
    QTest::addRow("segment unknown") << get("/api/movies/nothing/stream-001.ts") << QByteArray("HTTP/1.1 404 Not Found");
    QTest::addRow("segment dot-dot") << get("/api/movies/%2E%2E/stream-001.ts") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("other file of a movie") << get("/api/movies/Web/params.txt") << QByteArray("HTTP/1.1 404 Not Found");
    QTest::addRow("stream deeper") << get("/api/movies/a%2F..%2F..%2Fetc/stream.m3u8") << QByteArray("HTTP/1.1 404 Not Found");
    QTest::addRow("position unknown") << put("/api/movies/nothing/position", "{\"position\":1}") << QByteArray("HTTP/1.1 404 Not Found");
    // Decodes to "../", which contains a slash, so it gets 404 like "delete with slash" and not
    // the 400 of a bare "..".
    QTest::addRow("position dot-dot") << put("/api/movies/..%2F/position", "{\"position\":1}") << QByteArray("HTTP/1.1 404 Not Found");
    // The Web folder exists since initTestCase. Without it, this and the next rows could get the
    // 404 of an unknown movie before the value is looked at.
    QTest::addRow("position negative") << put("/api/movies/Web/position", "{\"position\":-3}") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("position text") << put("/api/movies/Web/position", "{\"position\":\"3\"}") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("position not json") << put("/api/movies/Web/position", "position=3") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("position as text/plain") << QByteArray("PUT /api/movies/Web/position HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: 14\r\n\r\n{\"position\":1}") << QByteArray("HTTP/1.1 415 Unsupported Media Type");
    // Host, type and body are all acceptable; the Sec-Fetch-Site field that browsers set is the
    // only ground for the 403. The length 14 is written by hand and must change together with the
    // body.
    QTest::addRow("position cross-site") << QByteArray("PUT /api/movies/Web/position HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\nContent-Type: application/json\r\nContent-Length: 14\r\n\r\n{\"position\":1}") << QByteArray("HTTP/1.1 403 Forbidden");
    QTest::addRow("put a playlist") << put("/api/movies/Web/stream.m3u8", "{}") << QByteArray("HTTP/1.1 405 Method Not Allowed");
    QTest::addRow("get a position") << get("/api/movies/Web/position") << QByteArray("HTTP/1.1 405 Method Not Allowed");

    // Folders to browse: absolute, clean paths of folders.
    QTest::addRow("browse relative") << QByteArray("GET /api/browse?dir=videos HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    // Decodes to /tmp/../etc. It is absolute, but it is refused for the ".." instead of being
    // resolved to /etc.
    QTest::addRow("browse dot-dot") << QByteArray("GET /api/browse?dir=%2Ftmp%2F..%2Fetc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("browse control char") << QByteArray("GET /api/browse?dir=%2Ftmp%0A HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::addRow("browse missing") << QByteArray("GET /api/browse?dir=%2Fnonexistent HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("HTTP/1.1 404 Not Found");
    // The path exists but is no folder: 400, against the 404 of the row above where nothing is
    // there.
    QTest::addRow("browse a file") << QByteArray("GET /api/browse?dir=" + QUrl::toPercentEncoding(file) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");

    // Methods and resources.
    QTest::addRow("put") << QByteArray("PUT /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}") << QByteArray("HTTP/1.1 405 Method Not Allowed");
    // No movie x exists, yet the answer is 405: the method is compared with the path's form before
    // the movie is looked up.
    QTest::addRow("get one movie") << QByteArray("GET /api/movies/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("HTTP/1.1 405 Method Not Allowed");
    QTest::addRow("post presets") << QByteArray("POST /api/presets HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}") << QByteArray("HTTP/1.1 405 Method Not Allowed");
    QTest::addRow("unknown") << QByteArray("GET /api/secrets HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("HTTP/1.1 404 Not Found");
}

// Runs one row of refused_data and adds the checks that hold for all refusals: a closed
// connection, a true Content-Length, no cross-origin grant, a JSON error message and an unchanged
// root.
void TestWebApi::refused()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    // Names directly below the root, so a movie folder that a refused request makes or removes
    // shows up in the comparison at the end. Changes inside a folder and hidden entries do not
    // show.
    const QStringList before = QDir(m_pFixture->root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const RawClient::Result result = RawClient::exchange(m_pFixture->port(), request);
    QVERIFY(result.closed);
    QCOMPARE(statusLine(result.data), status);
    const QList<QByteArray> header = RawClient::headerLines(result.data);
    const QByteArray body = RawClient::body(result.data);
    QVERIFY(header.contains("Content-Length: " + QByteArray::number(body.size())));
    QVERIFY(!result.data.contains("Access-Control-Allow"));
    // Every refusal is strict JSON that says why, and makes nothing.
    QJsonParseError error;
    // A failed parse yields an empty object, which would look like a missing message. Checking the
    // parse error first tells the two apart, and both failures print the body.
    const QJsonObject answer = QJsonDocument::fromJson(body, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, body.constData());
    QVERIFY2(!answer.value("errorMessage").toString().isEmpty(), body.constData());
    QCOMPARE(QDir(m_pFixture->root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestWebApi::preflightGetsNoGrant()
{
    // A browser asks before a cross-origin JSON POST; the answer must let nothing through.
    const RawClient::Result result = RawClient::exchange(m_pFixture->port(),
        "OPTIONS /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"
        "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: content-type\r\n\r\n");
    QCOMPARE(statusLine(result.data), QByteArray("HTTP/1.1 405 Method Not Allowed"));
    // Allow tells which methods the path takes and grants nothing to another site. A browser looks
    // for Access-Control-Allow fields, and without them it does not send the POST it asked about.
    QVERIFY(RawClient::headerLines(result.data).contains("Allow: GET, POST"));
    QVERIFY(!result.data.contains("Access-Control-"));
}

// Rows hold the value of a Host field and whether it passes when media-pc.local is the one
// advertised name.
void TestWebApi::hostCheck_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("allowed");
    QTest::addRow("ipv4") << QByteArray("192.168.1.20") << true;
    QTest::addRow("ipv4 with port") << QByteArray("127.0.0.1:54340") << true;
    QTest::addRow("ipv6") << QByteArray("[fe80::1]:54340") << true;
    // Letter case does not count, and neither does the port's number: the check is not told which
    // port the server uses, so a valid port is enough.
    QTest::addRow("localhost") << QByteArray("LocalHost:1") << true;
    QTest::addRow("advertised name") << QByteArray("Media-PC.local") << true;
    QTest::addRow("advertised name, trailing dot") << QByteArray("media-pc.local.:80") << true;
    QTest::addRow("another .local") << QByteArray("other.local") << false;
    QTest::addRow("integer address") << QByteArray("2130706433") << false;
    QTest::addRow("hex address") << QByteArray("0x7f.0.0.1") << false;
    QTest::addRow("name") << QByteArray("evil.example") << false;
    QTest::addRow("bad port") << QByteArray("127.0.0.1:x") << false;
    QTest::addRow("userinfo") << QByteArray("evil.example@127.0.0.1") << false;
    QTest::addRow("unclosed bracket") << QByteArray("[::1") << false;
    QTest::addRow("empty") << QByteArray("") << false;
}

void TestWebApi::hostCheck()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, allowed);
    // Called without a server. The advertised name is passed in lower case while a row spells it
    // Media-PC.local, so the check itself has to ignore case.
    QCOMPARE(HostCheck::isAllowed(host, {QStringLiteral("media-pc.local")}), allowed);
}

void TestWebApi::headArrivingInPieces()
{
    // A head split across packets is read whole, not answered at its request line.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_pFixture->port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET /api/presets HTTP/1.1\r\nHo");
    socket.flush();
    QTest::qWait(100);
    // The request line is complete by now but the head is not. qWait runs the event loop, so an
    // answer sent too early would already be in the socket's buffer.
    QCOMPARE(socket.bytesAvailable(), 0);
    // This piece ends between the CR and the LF, so the end of the line has to be recognised
    // across two reads.
    socket.write("st: localhost\r");
    socket.flush();
    QTest::qWait(50);
    socket.write("\n\r\n");
    QTRY_VERIFY(socket.state() == QAbstractSocket::UnconnectedState || socket.bytesAvailable() > 0);
    // The server closes after its answer, so once the socket is unconnected the answer is
    // complete. Bytes already received can still be read after that.
    QTRY_VERIFY(socket.state() == QAbstractSocket::UnconnectedState);
    QCOMPARE(statusLine(socket.readAll()), QByteArray("HTTP/1.1 200 OK"));
}

void TestWebApi::browse()
{
    const QString sDir = m_files.filePath("videos");
    // toPercentEncoding also encodes the slashes, so the whole path travels as one query value.
    const QByteArray answer = RawClient::get(m_pFixture->port(), "/api/browse?dir=" + QUrl::toPercentEncoding(sDir));
    QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 200 OK"));
    const QJsonObject listing = QJsonDocument::fromJson(RawClient::body(answer)).object();
    QCOMPARE(listing.value("dir").toString(), sDir);
    QCOMPARE(listing.value("parent").toString(), m_files.path());
    // Folders, then video files; no other files, nothing hidden.
    const QJsonArray expected{
        QJsonObject{{"name", "Season 1"}, {"path", sDir + "/Season 1"}, {"type", "dir"}},
        QJsonObject{{"name", "clip.mp4"}, {"path", sDir + "/clip.mp4"}, {"type", "file"}},
    };
    // Comparing the arrays covers the order and all fields of the entries. Of the four things in
    // videos two remain: notes.txt is no video and .hidden.mkv is hidden.
    QCOMPARE(listing.value("entries").toArray(), expected);

    // Without a folder: the start folders that phones get.
    const QJsonObject starts = QJsonDocument::fromJson(RawClient::body(RawClient::get(m_pFixture->port(), "/api/browse"))).object();
    const QJsonArray entries = starts.value("entries").toArray();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toObject().value("path").toString(), homeStartFolder());
    QCOMPARE(entries.at(1).toObject().value("path").toString(), drivesStartFolder());
    // True for an explicit JSON null only; a missing "dir" would be undefined and fail here.
    QVERIFY(starts.value("dir").isNull());
}

void TestWebApi::deleteTakesOnlyTheLink()
{
    // A movie name that is a link out of the root: the link goes, its target stays.
    QVERIFY(TestFiles::write(m_files.filePath("outside/keep.txt"), "keep"));
    QVERIFY(QFile::link(m_files.filePath("outside"), m_pFixture->root() + "/Linked"));
    const RawClient::Result result = RawClient::exchange(m_pFixture->port(),
        "DELETE /api/movies/Linked HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n\r\n");
    QCOMPARE(statusLine(result.data), QByteArray("HTTP/1.1 200 OK"));
    // isSymLink looks at the link itself. exists() follows it, and would also report false for a
    // link that is still there but whose target was deleted.
    QVERIFY(!QFileInfo(m_pFixture->root() + "/Linked").isSymLink());
    QVERIFY(QFileInfo::exists(m_files.filePath("outside/keep.txt")));
}

void TestWebApi::deleteMovie()
{
    QVERIFY(TestFiles::write(m_pFixture->root() + "/Old Movie/stream.m3u8", "#EXTM3U\n#EXTINF:2,\nstream-001.ts\n#EXT-X-ENDLIST\n"));
    QVERIFY(TestFiles::write(m_pFixture->root() + "/Old Movie/stream-001.ts", "ts"));
    const RawClient::Result result = RawClient::exchange(m_pFixture->port(),
        "DELETE /api/movies/Old%20Movie HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json; charset=utf-8\r\n\r\n");
    const QByteArray body = "{\"name\":\"Old Movie\",\"result\":\"deleted\"}";
    QList<QByteArray> header = RawClient::headerLines(result.data);
    QVERIFY(header.value(1).startsWith("Date: "));
    // The date differs from run to run, so its place is checked and then its value replaced, which
    // lets the whole list be compared. The check above returns on failure, so index 1 exists here.
    header[1] = "Date: *";
    const QList<QByteArray> expected{"HTTP/1.1 200 OK", "Date: *", "Content-Type: application/json",
                                     "Content-Length: " + QByteArray::number(body.size()), "Cache-Control: no-store",
                                     "X-Content-Type-Options: nosniff", "Connection: close"};
    // An added, missing or reordered field fails as well, not just a wrong value.
    QCOMPARE(header, expected);
    QCOMPARE(RawClient::body(result.data), body);
    QVERIFY(!QFileInfo::exists(m_pFixture->root() + "/Old Movie"));
}

void TestWebApi::presetsPassTheChainCheck()
{
    // The server's own chains meet the check that every client chain meets.
    const QString sFolder = m_pFixture->root() + "/clip";
    for (const Presets::Preset &preset : Presets::all()) {
        QString sChain = Presets::chain(preset);
        // These x264 options put a key frame at every 50th frame and none at scene changes, so the
        // places where a segment can begin are regular: at 25 frames a second, every 2 seconds.
        QVERIFY(sChain.contains("keyint=50,min-keyint=50,scenecut=0"));
        // The check gets the same folder as its second argument, so the filled-in destination lies
        // inside the folder it is told to expect.
        sChain.replace("##dest##", sFolder);
        // checkChain returns its objection as text, so an empty string means that it has none, and
        // a failure prints the reason.
        QCOMPARE(ChainCheck::checkChain(sChain, sFolder), QString());
    }
}

void TestWebApi::presetsListed()
{
    const QByteArray answer = RawClient::get(m_pFixture->port(), "/api/presets");
    QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 200 OK"));
    const QJsonArray presets = QJsonDocument::fromJson(RawClient::body(answer)).object().value("presets").toArray();
    QCOMPARE(presets.size(), Presets::all().size());
    QCOMPARE(presets.at(0).toObject().value("name").toString(), QString("phone"));
    // toInt gives 0 for a missing field or for text, so 320 also proves that the width is sent as
    // a number.
    QCOMPARE(presets.at(0).toObject().value("width").toInt(), 320);
}

// Rows pair a path with a method it does not take. initTestCase puts no files into Web, and the
// media and poster rows name no video, so a 405 shows that the method is judged before the file or
// the query.
void TestWebApi::allowOfEachPath_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("allow");
    QTest::addRow("movies") << QByteArray("DELETE") << QByteArray("/api/movies") << QByteArray("GET, POST");
    QTest::addRow("one movie") << QByteArray("GET") << QByteArray("/api/movies/Web") << QByteArray("DELETE");
    QTest::addRow("playlist") << QByteArray("DELETE") << QByteArray("/api/movies/Web/stream.m3u8") << QByteArray("GET");
    QTest::addRow("segment") << QByteArray("PUT") << QByteArray("/api/movies/Web/stream-001.ts") << QByteArray("GET");
    QTest::addRow("position") << QByteArray("POST") << QByteArray("/api/movies/Web/position") << QByteArray("PUT");
    QTest::addRow("media") << QByteArray("POST") << QByteArray("/api/media") << QByteArray("GET");
    QTest::addRow("poster") << QByteArray("DELETE") << QByteArray("/api/poster") << QByteArray("GET");
    QTest::addRow("master") << QByteArray("PUT") << QByteArray("/api/movies/Web/master.m3u8") << QByteArray("GET");
    QTest::addRow("subtitles") << QByteArray("DELETE") << QByteArray("/api/movies/Web/subs-0.vtt") << QByteArray("GET");
    QTest::addRow("movie poster") << QByteArray("POST") << QByteArray("/api/movies/Web/poster.jpg") << QByteArray("GET");
    QTest::addRow("thumbnails") << QByteArray("PUT") << QByteArray("/api/movies/Web/thumbs-0.jpg") << QByteArray("GET");
}

// A 405 names exactly the methods that the path takes.
void TestWebApi::allowOfEachPath()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, allow);
    const RawClient::Result result = RawClient::exchange(m_pFixture->port(),
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    QCOMPARE(statusLine(result.data), QByteArray("HTTP/1.1 405 Method Not Allowed"));
    // The whole line is compared, so a method too many in the list fails like one too few.
    QVERIFY(RawClient::headerLines(result.data).contains("Allow: " + allow));
}

// A real video file's streams and poster as the create panel and the
// folder view fetch them, and a FIFO with a video's name answered at once.
void TestWebApi::mediaAndPosterOverTheSocket()
{
    REQUIRE_COMPONENT(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(), "ffmpeg");
    const QString sVideo = m_files.filePath("videos/real.mkv");
    QProcess ffmpeg;
    // Makes four seconds of test picture and tone: H.264 at 320x240 and one AAC track tagged
    // "deu". The checks of the media answer below expect these values, so change both together.
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
                            "-f", "lavfi", "-i", "sine=duration=4", "-c:v", "libx264", "-c:a", "aac", "-shortest",
                            "-metadata:s:a:0", "language=deu", sVideo});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    const QString sQuery = "?file=" + QString::fromLatin1(QUrl::toPercentEncoding(sVideo));

    const QByteArray media = RawClient::get(m_pFixture->port(), "/api/media" + sQuery);
    QCOMPARE(statusLine(media), QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(RawClient::headerLines(media).contains("Content-Type: application/json"));
    const QJsonObject info = QJsonDocument::fromJson(RawClient::body(media)).object();
    QCOMPARE(info.value("file").toString(), sVideo);
    // QJsonObject keeps its keys sorted, so this text does not depend on the order in which the
    // server wrote them, while an extra field still fails.
    QCOMPARE(QJsonDocument(info.value("video").toObject()).toJson(QJsonDocument::Compact),
             QByteArray(R"({"codec":"h264","height":240,"width":320})"));
    QCOMPARE(info.value("audio").toArray().size(), 1);
    QCOMPARE(info.value("audio").toArray().at(0).toObject().value("language").toString(), QStringLiteral("deu"));

    // Made on the first request, then sent from the cache: the same bytes,
    // kept a day (the cache file's name changes with the video).
    const QByteArray first = RawClient::get(m_pFixture->port(), "/api/poster" + sQuery);
    QCOMPARE(statusLine(first), QByteArray("HTTP/1.1 200 OK"));
    const QByteArray picture = RawClient::body(first);
    // These three bytes open a JPEG file, so an error text sent with status 200 does not pass as a
    // picture.
    QVERIFY(picture.startsWith("\xFF\xD8\xFF"));
    const QByteArray second = RawClient::get(m_pFixture->port(), "/api/poster" + sQuery);
    QList<QByteArray> lines = RawClient::headerLines(second);
    // A Date field of another form is left as it is and then fails the comparison with the
    // expected list.
    if (lines.value(1).startsWith("Date: ") && lines.value(1).endsWith(" GMT"))
        lines[1] = "Date: *";
    const QList<QByteArray> expected{"HTTP/1.1 200 OK", "Date: *", "Content-Type: image/jpeg",
                                     "Content-Length: " + QByteArray::number(picture.size()),
                                     "Cache-Control: private, max-age=86400", "X-Content-Type-Options: nosniff",
                                     "Connection: close"};
    QCOMPARE(lines, expected);
    QCOMPARE(RawClient::body(second), picture);

    const QString sFifo = m_files.filePath("videos/pipe.mp4");
    // Opening a FIFO for reading normally blocks until someone writes, and nobody does here. The
    // server therefore has to look at the file's type before it opens it, or this request would
    // hang.
    QVERIFY(::mkfifo(QFile::encodeName(sFifo).constData(), 0600) == 0);
    for (const char *route : {"/api/media", "/api/poster"}) {
        const QByteArray refused = RawClient::get(m_pFixture->port(), QString::fromLatin1(route) + "?file="
                                                      + QString::fromLatin1(QUrl::toPercentEncoding(sFifo)));
        QCOMPARE(statusLine(refused), QByteArray("HTTP/1.1 400 Bad Request"));
        QCOMPARE(RawClient::body(refused), QByteArray(R"({"errorMessage":"Not a regular file"})"));
    }
}

// A web movie made by hand (whole.m3u8 and two of its three segments):
// what the player receives, byte for byte.
void TestWebApi::webMovieOverTheSocket()
{
    const QString sFolder = m_pFixture->root() + "/Web Movie";
    const QByteArray whole = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                             "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:2.000,\nstream-001.ts\n#EXTINF:2.000,\nstream-002.ts\n"
                             "#EXTINF:1.000,\nstream-003.ts\n#EXT-X-ENDLIST\n";
    QVERIFY(TestFiles::write(sFolder + "/params.txt", "{ \"file\": \"/v/a.mp4\", \"preset\": \"phone\" }"));
    QVERIFY(TestFiles::write(sFolder + "/whole.m3u8", whole));
    // The total of the three segments in the playlist, 2 + 2 + 1 seconds. The position and
    // progress checks below are reckoned against it.
    QVERIFY(TestFiles::write(sFolder + "/duration.txt", "5"));
    QVERIFY(TestFiles::write(sFolder + "/stream-001.ts", QByteArray(376, 'A')));
    // stream-002.ts is left out, which makes the gap that the 404 and the "made" ranges below
    // depend on. Different letters and sizes tell the two segments apart.
    QVERIFY(TestFiles::write(sFolder + "/stream-003.ts", QByteArray(188, 'C')));

    // The folder has no stream.m3u8: the answer must be the content of whole.m3u8, which also
    // lists the segment that is not made yet.
    const QByteArray playlist = RawClient::get(m_pFixture->port(), "/api/movies/Web%20Movie/stream.m3u8");
    QList<QByteArray> expected{"HTTP/1.1 200 OK", "Date: *", "Content-Type: application/vnd.apple.mpegurl",
                               "Content-Length: " + QByteArray::number(whole.size()), "Cache-Control: no-cache",
                               "X-Content-Type-Options: nosniff", "Connection: close"};
    // The standard form's HTTP date, as "Date: *".
    auto head = [](const QByteArray &answer) {
        QList<QByteArray> lines = RawClient::headerLines(answer);
        if (lines.value(1).startsWith("Date: ") && lines.value(1).endsWith(" GMT"))
            lines[1] = "Date: *";
        return lines;
    };
    QCOMPARE(head(playlist), expected);
    QCOMPARE(RawClient::body(playlist), whole);

    // A segment goes out as the phones' segments do.
    const QByteArray segment = RawClient::get(m_pFixture->port(), "/api/movies/Web%20Movie/stream-003.ts");
    // Segments answer "200 Ok" as on the phones' routes, while the playlist and the JSON answers
    // say "200 OK". The comparison is exact, so the two spellings must not be unified.
    QCOMPARE(statusLine(segment), QByteArray("HTTP/1.1 200 Ok"));
    QVERIFY(RawClient::headerLines(segment).contains("Content-Type: video/mp2t"));
    QVERIFY(RawClient::headerLines(segment).contains("Content-Length: 188"));
    QCOMPARE(RawClient::body(segment), QByteArray(188, 'C'));
    // Not made, and nothing makes it: 404.
    QCOMPARE(statusLine(RawClient::get(m_pFixture->port(), "/api/movies/Web%20Movie/stream-002.ts")),
             QByteArray("HTTP/1.1 404 Not Found"));

    // A position past 90 %: stored, watched; 204 with no body.
    const QByteArray body = "{\"position\":4.75}";
    const RawClient::Result stored = RawClient::exchange(m_pFixture->port(),
        "PUT /api/movies/Web%20Movie/position HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QVERIFY(stored.closed);
    // With no body there is no Content-Type and no Content-Length either, so this list is shorter
    // than the playlist's.
    const QList<QByteArray> noContent{"HTTP/1.1 204 No Content", "Date: *", "X-Content-Type-Options: nosniff",
                                      "Connection: close"};
    QCOMPARE(head(stored.data), noContent);
    QCOMPARE(RawClient::body(stored.data), QByteArray());

    const QJsonArray movies = QJsonDocument::fromJson(RawClient::body(RawClient::get(m_pFixture->port(), "/api/movies")))
                                  .object().value("movies").toArray();
    QJsonObject movie;
    // If the movie is not listed, the object stays empty and the comparisons below fail.
    for (const QJsonValue &value : movies) {
        if (value["name"].toString() == "Web Movie")
            movie = value.toObject();
    }
    QCOMPARE(movie.value("position").toDouble(), 4.75);
    QCOMPARE(movie.value("watched"), QJsonValue(true));
    QCOMPARE(movie.value("stream").toString(), QString("/api/movies/Web%20Movie/stream.m3u8"));
    // Ranges in seconds that can be played: the first segment covers 0 to 2, the third 4 to 5, and
    // the missing second leaves the gap between.
    QCOMPARE(QJsonDocument(movie.value("made").toArray()).toJson(QJsonDocument::Compact), QByteArray("[[0,2],[4,5]]"));
    QCOMPARE(movie.value("segments").toInt(), 2);
    // Measured by time, not by files: 2 + 1 of 5 seconds are made, which is 0.6, whereas two of
    // three segments would be 0.67.
    QCOMPARE(movie.value("progress").toDouble(), 0.6);
    QCOMPARE(movie.value("copies"), QJsonValue(false));
    // Leaves the shared root without this movie for the tests that follow.
    QVERIFY(QDir(sFolder).removeRecursively());
}

void TestWebApi::webFiles_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addRow("page") << "/web/" << QByteArray("HTTP/1.1 200 OK") << QByteArray("text/html; charset=utf-8");
    // The page itself comes back, not a redirect to the address with the slash.
    QTest::addRow("page without slash") << "/web" << QByteArray("HTTP/1.1 200 OK") << QByteArray("text/html; charset=utf-8");
    QTest::addRow("page with player choice") << "/web/?player=hlsjs" << QByteArray("HTTP/1.1 200 OK") << QByteArray("text/html; charset=utf-8");
    QTest::addRow("module") << "/web/app.js" << QByteArray("HTTP/1.1 200 OK") << QByteArray("text/javascript; charset=utf-8");
    QTest::addRow("hls.js") << "/web/lib/hls.min.js" << QByteArray("HTTP/1.1 200 OK") << QByteArray("text/javascript; charset=utf-8");
    QTest::addRow("hls.js licence") << "/web/lib/hls.js-license.txt" << QByteArray("HTTP/1.1 200 OK") << QByteArray("text/plain; charset=utf-8");
    QTest::addRow("missing") << "/web/nothing.js" << QByteArray("HTTP/1.1 404 Not Found") << QByteArray("text/plain; charset=utf-8");
    // Resolved, this would be /web/app.js, which exists. A 404 shows that a path with ".." is
    // refused even when it leads back into /web.
    QTest::addRow("dot-dot") << "/web/../web/app.js" << QByteArray("HTTP/1.1 404 Not Found") << QByteArray("text/plain; charset=utf-8");
    QTest::addRow("encoded dot-dot") << "/web/%2e%2e/icon/reelbeam_icon.png" << QByteArray("HTTP/1.1 404 Not Found") << QByteArray("text/plain; charset=utf-8");
    QTest::addRow("another resource") << "/web/lib/../../icon/reelbeam_icon.png" << QByteArray("HTTP/1.1 404 Not Found") << QByteArray("text/plain; charset=utf-8");
}

void TestWebApi::webFiles()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, contentType);
    const QByteArray answer = RawClient::get(m_pFixture->port(), target);
    const QList<QByteArray> header = RawClient::headerLines(answer);
    QCOMPARE(header.value(0), status);
    QVERIFY(header.contains("Content-Type: " + contentType));
    QVERIFY(header.contains("Content-Length: " + QByteArray::number(RawClient::body(answer).size())));
    if (status.contains("200")) {
        QVERIFY(header.contains("X-Content-Type-Options: nosniff"));
        // Searches the whole answer for the beginning of the policy, so directives after the first
        // can change without touching this test.
        QVERIFY(answer.contains("Content-Security-Policy: default-src 'self';"));
    }
}

void TestWebApi::pagesAreSmall()
{
    // Every page, script and style of the player stays small; hls.js is apart.
    qint64 iLargest = 0;
    QDirIterator it(":/web", QDir::Files);
    int iFiles = 0;
    while (it.hasNext()) {
        it.next();
        if (it.filePath().startsWith(":/web/lib/"))
            continue;
        ++iFiles;
        iLargest = qMax(iLargest, it.fileInfo().size());
    }
    // With no files found the largest size would stay 0 and the limit below would pass, so a
    // missing resource folder has to fail here.
    QVERIFY(iFiles >= 4);
    QVERIFY2(iLargest < 100 * 1024, QByteArray::number(iLargest).constData());
}

void TestWebApi::legacyRoutesUnchanged()
{
    // The phone's routes still answer on the request line alone.
    const RawClient::Result result = RawClient::exchange(m_pFixture->port(), "GET /secure?command=movies HTTP/1.1\r\n");
    // The request has no blank line to end its head, yet the answer comes. The /api routes differ:
    // headArrivingInPieces requires them to wait for the end of the head.
    QVERIFY(result.closed);
    QCOMPARE(statusLine(result.data), QByteArray("HTTP/1.1 200 Ok"));
    // Another method on them still gets no answer, and the lines after it
    // are its head, never a request: the connection ends with no byte.
    const RawClient::Result next = RawClient::exchange(m_pFixture->port(), "POST /secure?command=movies HTTP/1.1\r\nGET / HTTP/1.1\r\n\r\n");
    QVERIFY(next.closed);
    QCOMPARE(next.data, QByteArray());
}

REELBEAM_TEST_MAIN(TestWebApi)
#include "tst_webapi.moc"
