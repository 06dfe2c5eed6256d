#include "logcapture.h"
#include "rawclient.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "testfiles.h"

#include "http/requestline.h"
#include "service/mediaserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// What a web page in the user's browser, a rebound DNS name or one host with
// many addresses can make the server do: each request is framed and the
// only one of its connection, the phone routes read the head, and no single
// host can take every connection.
class TestWebOrigin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void smuggledRequestIsNotRun_data();
    void smuggledRequestIsNotRun();
    void reboundHostIsRefused_data();
    void reboundHostIsRefused();
    void phoneHostsStillServed_data();
    void phoneHostsStillServed();
    void otherSiteIsRefused_data();
    void otherSiteIsRefused();
    void duplicateHostIsRefused_data();
    void duplicateHostIsRefused();
    void lineAloneAnswersAsBefore();
    void apiAnswersAreNotSniffed();
    void answerArrivesWholeBeforeUnreadInput_data();
    void answerArrivesWholeBeforeUnreadInput();
    void crowdedAddressesMakeRoom();

private:
    QString victimFolder() const { return m_pFixture->root() + QStringLiteral("/Victim"); }
    std::unique_ptr<ServerFixture> m_pFixture;
};

namespace {

const QByteArray kVictimPlaylist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nstream-001.ts\n#EXT-X-ENDLIST\n";

// A connected descriptor from the given loopback address; -1 on failure.
int connectFrom(const char *pLocal, quint16 iPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, pLocal, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(iPort);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a client reads of the connection while the event loop runs: every
// byte until the end of the stream, or the time runs out. iError is the
// errno of a failed read (ECONNRESET when the answer was lost to a reset).
struct Received
{
    QByteArray data;
    bool bEnded = false;
    int iError = 0;
};

Received readToEnd(int fd, int iTimeoutMs)
{
    Received received;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < iTimeoutMs) {
        char buffer[16 * 1024];
        const ssize_t iRead = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (iRead > 0) {
            received.data.append(buffer, iRead);
            continue;
        }
        if (iRead == 0) {
            received.bEnded = true;
            return received;
        }
        if (errno != EAGAIN && errno != EINTR) {
            received.iError = errno;
            return received;
        }
        QTest::qWait(5);
    }
    return received;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype iSent = 0;
    QElapsedTimer clock;
    clock.start();
    while (iSent < bytes.size() && clock.elapsed() < 10000) {
        const ssize_t iWritten = ::send(fd, bytes.constData() + iSent, size_t(bytes.size() - iSent),
                                        MSG_DONTWAIT | MSG_NOSIGNAL);
        if (iWritten > 0) {
            iSent += iWritten;
            continue;
        }
        if (iWritten < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The server reads while the event loop runs.
        QTest::qWait(5);
    }
    return iSent == bytes.size();
}

QByteArray statusLine(const QByteArray &answer)
{
    return RawClient::headerLines(answer).value(0);
}

QByteArray headerField(const QByteArray &answer, const QByteArray &name)
{
    for (const QByteArray &line : RawClient::headerLines(answer)) {
        if (line.toLower().startsWith(name.toLower() + ": "))
            return line.mid(name.size() + 2);
    }
    return QByteArray();
}

// A request whose body is another request, as a page of another site can
// post it without a preflight.
QByteArray smuggling(const QByteArray &contentType, const QByteArray &inner)
{
    return "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(inner.size()) + "\r\nOrigin: http://127.0.0.2:8000\r\n\r\n"
        + inner;
}

} // namespace

void TestWebOrigin::init()
{
    m_pFixture = std::make_unique<ServerFixture>();
    QVERIFY(TestFiles::write(victimFolder() + QStringLiteral("/stream.m3u8"), kVictimPlaylist));
    QVERIFY(TestFiles::write(victimFolder() + QStringLiteral("/stream-001.ts"), QByteArray(4096, 't')));
}

void TestWebOrigin::smuggledRequestIsNotRun_data()
{
    QTest::addColumn<QByteArray>("request");
    const QByteArray apiDelete
        = "DELETE /api/movies/Victim HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n\r\n";
    const QByteArray apiCreate = "POST /api/movies HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                                 "Content-Length: 32\r\n\r\n{\"file\":\"/etc/hostname\",\"x\":\"\"}\n";
    const QByteArray phoneDelete = "GET /secure?command=delete&name=Victim HTTP/1.1\r\n\r\n";
    QTest::addRow("api delete in text/plain") << smuggling("text/plain", apiDelete);
    QTest::addRow("api create in text/plain") << smuggling("text/plain", apiCreate);
    QTest::addRow("phone delete in text/plain") << smuggling("text/plain", phoneDelete);
    QTest::addRow("api delete in multipart")
        << smuggling("multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + apiDelete + "\r\n--b--\r\n");
    QTest::addRow("api delete after a bare line") << QByteArray("PUT /x HTTP/1.1\r\n\r\n" + apiDelete);
    QTest::addRow("api delete after a GET") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + apiDelete);
}

void TestWebOrigin::smuggledRequestIsNotRun()
{
    // Guards against the head and body of one request being read as further
    // requests of its connection, with their own Host and type.
    QFETCH(QByteArray, request);
    LogCapture log;
    const RawClient::Result result = RawClient::exchange(m_pFixture->port(), request, 10000);
    QVERIFY(result.closed);
    // Another method gets no answer; a GET gets its own answer alone.
    if (request.startsWith("GET "))
        QCOMPARE(result.data.count("HTTP/1.1 "), 1);
    else
        QCOMPARE(result.data, QByteArray());
    QVERIFY(QFileInfo::exists(victimFolder() + QStringLiteral("/stream.m3u8")));
    QCOMPARE(QDir(m_pFixture->root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Victim")});
    QVERIFY2(!log.text().contains(QStringLiteral("/api/")), qPrintable(log.text()));
    QVERIFY(!log.text().contains(QStringLiteral("command=delete")));
}

void TestWebOrigin::reboundHostIsRefused_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("host");
    const QList<QPair<QByteArray, QByteArray>> routes{
        {"browse", "/secure?command=browse&dir=/"},
        {"getpath", "/secure?command=getpath&dir="},
        {"movies", "/secure?command=movies"},
        {"create", "/secure?command=create&file=/etc/hostname&sout=x"},
        {"delete", "/secure?command=delete&name=Victim"},
        {"playlist", "/Victim/stream.m3u8"},
        {"segment", "/Victim/stream-001.ts"},
    };
    for (const auto &route : routes) {
        QTest::addRow("%s, rebound name", route.first.constData()) << route.second << QByteArray("rebind.evil.example");
        QTest::addRow("%s, rebound name with port", route.first.constData())
            << route.second << QByteArray("rebind.evil.example:8080");
    }
    QTest::addRow("movies, trailing dot") << QByteArray("/secure?command=movies") << QByteArray("evil.example.");
    QTest::addRow("movies, numeric name") << QByteArray("/secure?command=movies") << QByteArray("127.0.0.1.nip.example");
    QTest::addRow("movies, other .local") << QByteArray("/secure?command=movies") << QByteArray("other.local");
}

void TestWebOrigin::reboundHostIsRefused()
{
    // Guards against DNS rebinding: a page whose own name was pointed at this
    // computer reads the disk and changes the library through the phone routes.
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, host);
    LogCapture log;
    const RawClient::Result result = RawClient::exchange(
        m_pFixture->port(), "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nAccept: */*\r\n\r\n");
    QVERIFY(result.closed);
    QCOMPARE(statusLine(result.data), QByteArray("HTTP/1.1 403 Forbidden"));
    QCOMPARE(RawClient::body(result.data), QByteArray("{\"errorMessage\":\"Host not allowed\"}"));
    QVERIFY(log.contains(QStringLiteral("ERROR: HTTP refused host ") + QString::fromLatin1(host)));
    QVERIFY(QFileInfo::exists(victimFolder() + QStringLiteral("/stream.m3u8")));
    QCOMPARE(QDir(m_pFixture->root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Victim")});
}

void TestWebOrigin::phoneHostsStillServed_data()
{
    QTest::addColumn<QByteArray>("head"); // after the request line
    QTest::addRow("no Host") << QByteArray("Accept: */*\r\n\r\n");
    QTest::addRow("empty line only") << QByteArray("\r\n");
    QTest::addRow("IPv4 literal with port") << QByteArray("Host: 192.168.1.20:8080\r\n\r\n");
    QTest::addRow("IPv6 literal") << QByteArray("Host: [::1]:8080\r\n\r\n");
    QTest::addRow("localhost") << QByteArray("Host: localhost\r\n\r\n");
    QTest::addRow("single label") << QByteArray("Host: my-desktop:8080\r\n\r\n");
    QTest::addRow("same origin") << QByteArray("Host: 127.0.0.1\r\nSec-Fetch-Site: same-origin\r\n\r\n");
    QTest::addRow("typed by the user") << QByteArray("Host: 127.0.0.1\r\nSec-Fetch-Site: none\r\n\r\n");
}

void TestWebOrigin::phoneHostsStillServed()
{
    // Guards that what phones and the user's own browser send keeps its
    // exact answer: the same bytes as for the request line alone.
    QFETCH(QByteArray, head);
    const QByteArray line = "GET /secure?command=browse&dir=" + m_pFixture->root().toUtf8() + " HTTP/1.1\r\n";
    const RawClient::Result alone = RawClient::exchange(m_pFixture->port(), line);
    const RawClient::Result withHead = RawClient::exchange(m_pFixture->port(), line + head);
    QVERIFY(alone.closed && withHead.closed);
    QVERIFY(RawClient::body(alone.data).contains("Victim"));
    QCOMPARE(RawClient::headerWithoutDate(withHead.data), RawClient::headerWithoutDate(alone.data));
    QCOMPARE(RawClient::body(withHead.data), RawClient::body(alone.data));
}

void TestWebOrigin::otherSiteIsRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("changes"); // would delete Victim or make a folder
    const QByteArray browse = "GET /secure?command=browse&dir=/ HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QByteArray create = "GET /secure?command=create&file=" + QByteArray(REELBEAM_SOURCE_DIR)
        + "/README.md&sout=x HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QByteArray remove = "GET /secure?command=delete&name=Victim HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QByteArray crossSite = "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\nReferer: http://evil.example/\r\n\r\n";
    const QByteArray sameSite = "Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: navigate\r\n\r\n";
    const QByteArray origin = "Origin: http://evil.example\r\n\r\n";
    QTest::addRow("browse, cross-site") << browse + crossSite << false;
    QTest::addRow("browse, same-site") << browse + sameSite << false;
    QTest::addRow("browse, other origin") << browse + origin << false;
    QTest::addRow("getpath, cross-site")
        << "GET /secure?command=getpath&dir= HTTP/1.1\r\nHost: 127.0.0.1\r\n" + crossSite << false;
    QTest::addRow("movies, cross-site") << "GET /secure?command=movies HTTP/1.1\r\nHost: 127.0.0.1\r\n" + crossSite << false;
    QTest::addRow("create, cross-site") << create + crossSite << true;
    QTest::addRow("create, other origin") << create + origin << true;
    QTest::addRow("create, null origin") << create + "Origin: null\r\n\r\n" << true;
    QTest::addRow("delete, cross-site") << remove + crossSite << true;
    QTest::addRow("delete, same-site") << remove + sameSite << true;
    QTest::addRow("delete, other origin's port") << remove + "Origin: http://127.0.0.1:9\r\n\r\n" << true;
    QTest::addRow("api browse, cross-site")
        << "GET /api/browse?path=/ HTTP/1.1\r\nHost: 127.0.0.1\r\n" + crossSite << false;
    QTest::addRow("api movies, cross-site") << "GET /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\n" + crossSite << false;
    QTest::addRow("api delete, other origin")
        << "DELETE /api/movies/Victim HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + origin << true;
}

void TestWebOrigin::otherSiteIsRefused()
{
    // Guards against a page of another site changing the library or reading
    // the disk with requests that need no preflight.
    QFETCH(QByteArray, request);
    QFETCH(bool, changes);
    Q_UNUSED(changes)
    LogCapture log;
    const RawClient::Result result = RawClient::exchange(m_pFixture->port(), request);
    QVERIFY(result.closed);
    QCOMPARE(statusLine(result.data), QByteArray("HTTP/1.1 403 Forbidden"));
    QCOMPARE(RawClient::body(result.data), QByteArray("{\"errorMessage\":\"Not allowed from another site\"}"));
    QVERIFY(log.text().contains(QStringLiteral("sent by a page of another site")));
    QVERIFY(QFileInfo::exists(victimFolder() + QStringLiteral("/stream.m3u8")));
    QCOMPARE(QDir(m_pFixture->root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Victim")});
}

void TestWebOrigin::duplicateHostIsRefused_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addRow("phone route") << QByteArray("/secure?command=movies");
    QTest::addRow("api") << QByteArray("/api/movies");
    QTest::addRow("web page") << QByteArray("/web/");
}

void TestWebOrigin::duplicateHostIsRefused()
{
    // Guards against two Host fields, of which a proxy and the server might
    // each believe another.
    QFETCH(QByteArray, target);
    const RawClient::Result result = RawClient::exchange(
        m_pFixture->port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY(result.closed);
    QCOMPARE(statusLine(result.data), QByteArray("HTTP/1.1 400 Bad Request"));
    QCOMPARE(RawClient::body(result.data), QByteArray("{\"errorMessage\":\"Malformed request head\"}"));
}

void TestWebOrigin::lineAloneAnswersAsBefore()
{
    // Guards the phones' request line alone: answered at once, byte for byte
    // as before, on every phone route.
    const RawClient::Result movies = RawClient::exchange(m_pFixture->port(), "GET /secure?command=movies HTTP/1.1\r\n", 5000);
    QVERIFY(movies.closed);
    QCOMPARE(RawClient::headerWithoutDate(movies.data),
             RawClient::expectedHeader("text/html", RawClient::body(movies.data).size()));
    QVERIFY(RawClient::body(movies.data).contains("\"Victim\""));
    const RawClient::Result segment = RawClient::exchange(m_pFixture->port(), "GET /Victim/stream-001.ts HTTP/1.1\r\n", 5000);
    QVERIFY(segment.closed);
    QCOMPARE(RawClient::body(segment.data), QByteArray(4096, 't'));
    const RawClient::Result page = RawClient::exchange(m_pFixture->port(), "GET /\n", 5000);
    QVERIFY(page.closed);
    QCOMPARE(statusLine(page.data), QByteArray("HTTP/1.1 200 Ok"));
}

void TestWebOrigin::apiAnswersAreNotSniffed()
{
    // Guards that no /api/ answer, error or not, is taken by a browser for a
    // page or a script.
    for (const QByteArray &request :
         {QByteArray("GET /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
          QByteArray("GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
          QByteArray("GET /api/movies HTTP/1.1\r\nHost: evil.example\r\n\r\n")}) {
        const RawClient::Result result = RawClient::exchange(m_pFixture->port(), request);
        QVERIFY(result.closed);
        QCOMPARE(headerField(result.data, "X-Content-Type-Options"), QByteArray("nosniff"));
    }
    const QByteArray page = RawClient::exchange(m_pFixture->port(), "GET /web/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").data;
    QCOMPARE(headerField(page, "X-Content-Type-Options"), QByteArray("nosniff"));
    QVERIFY(headerField(page, "Content-Security-Policy").contains("script-src 'self';"));
    QVERIFY(!RawClient::body(page).contains("<script>"));
}

void TestWebOrigin::answerArrivesWholeBeforeUnreadInput_data()
{
    QTest::addColumn<QByteArray>("request"); // sent at once
    QTest::addColumn<QByteArray>("status");  // empty: no answer
    const QByteArray line = "GET /" + QByteArray(int(RequestLine::MaxBytes), 'a') + " HTTP/1.1\r\n";
    QTest::addRow("long line, then its head") << line + "Host: 127.0.0.1\r\n\r\n" << QByteArray("HTTP/1.1 200 Ok");
    QTest::addRow("request, then more")
        << "GET /secure?command=movies HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + QByteArray(100 * 1024, 'x')
        << QByteArray("HTTP/1.1 200 Ok");
    QTest::addRow("api error, then more")
        << "GET /api/none HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET / HTTP/1.1\r\n\r\n" + QByteArray(16 * 1024, 'y')
        << QByteArray("HTTP/1.1 404 Not Found");
    QTest::addRow("other method, then a body")
        << "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello" + QByteArray(32 * 1024, 'z') << QByteArray();
}

void TestWebOrigin::answerArrivesWholeBeforeUnreadInput()
{
    // Guards against the answer being lost to a reset when the server closes
    // with input unread: the client reads all of it and then the end.
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    const int fd = connectFrom("127.0.0.1", m_pFixture->port());
    QVERIFY(fd >= 0);
    QVERIFY(sendAll(fd, request));
    const Received received = readToEnd(fd, 15000);
    ::close(fd);
    QCOMPARE(received.iError, 0);
    QVERIFY(received.bEnded);
    QCOMPARE(statusLine(received.data), status);
    if (!status.isEmpty()) {
        const qint64 iLength = headerField(received.data, "Content-Length").toLongLong();
        QVERIFY(iLength > 0);
        QCOMPARE(RawClient::body(received.data).size(), iLength);
    }
}

void TestWebOrigin::crowdedAddressesMakeRoom()
{
    // Guards against one host with many addresses holding every connection:
    // at the total limit the most crowded address gives one up, and a phone
    // from any other address is served within a second.
    constexpr int kAddresses = 8;
    constexpr int kPerPeer = 4;
    ServerSettings settings = m_pFixture->settings();
    settings.http.iMaxConnections = kAddresses * kPerPeer;
    settings.http.iMaxPerPeer = kPerPeer;
    m_pFixture->restart(settings);
    LogCapture log;

    std::vector<int> hostile;
    for (int iAddress = 2; iAddress < 2 + kAddresses; ++iAddress) {
        const QByteArray address = "127.0.0." + QByteArray::number(iAddress);
        for (int i = 0; i < kPerPeer + 1; ++i) {
            const int fd = connectFrom(address.constData(), m_pFixture->port());
            QVERIFY(fd >= 0);
            hostile.push_back(fd);
            QVERIFY(sendAll(fd, "GET /half"));
        }
        QCoreApplication::processEvents();
    }
    // Each address holds its share; one more from a full address is refused.
    QTRY_COMPARE(log.lines().filter(QStringLiteral("DEBUG: HTTP new connection from 127.0.0.")).size(),
                 kAddresses * kPerPeer);
    QTest::qWait(100);

    const int fd = connectFrom("127.0.0.10", m_pFixture->port());
    QVERIFY(fd >= 0);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const Received received = readToEnd(fd, 1000);
    const qint64 iServedMs = clock.elapsed();
    ::close(fd);
    qInfo("the ninth address was served after %lld ms", iServedMs);
    QVERIFY(received.bEnded);
    QCOMPARE(statusLine(received.data), QByteArray("HTTP/1.1 200 Ok"));
    QVERIFY(log.lines().filter(QStringLiteral("closed to make room for 127.0.0.10")).size() == 1);

    for (const int iHostile : hostile)
        ::close(iHostile);
}

REELBEAM_TEST_MAIN(TestWebOrigin)
#include "tst_weborigin.moc"
