#include "app/startup.h"
#include "http/httpconnection.h"
#include "library/moviecatalogue.h"
#include "logcapture.h"
#include "mockclock.h"
#include "rawclient.h"
#include "serverfixture.h"
#include "service/mediaserver.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray kTestPage =
    "<html xmlns='http://www.w3.org/1999/xhtml'><head><meta http-equiv='Content-Type' content='text/html; "
    "charset=UTF-8' /><title>Reelbeam</title></head><body><h2>This is the Reelbeam</h2><p>For more information, "
    "<a href='http://www.brindlewick.example/reelbeam/'>Click Here</a> </p></body></html>";
const QByteArray kNotFoundPage = "<h1>Error 404 </h1>\n";

// An address outside the local network that the test command puts on the
// test namespace's loopback device, so that a peer from "the Internet" can
// be played without leaving the machine.
const QHostAddress kRemoteAddress(QStringLiteral("203.0.113.7"));

// The timeouts' checks run this often in the tests of the timeouts, whose
// time comes from a MockClock.
constexpr int kTimeoutCheckMs = 10;

QList<HttpConnection *> serverConnections(const ServerFixture &fixture)
{
    return fixture.server->findChildren<HttpConnection *>();
}

// The server's connection of the client, as the newest one when it came.
HttpConnection *newestConnection(const ServerFixture &fixture, const QList<HttpConnection *> &before)
{
    for (HttpConnection *pConnection : serverConnections(fixture)) {
        if (!before.contains(pConnection))
            return pConnection;
    }
    return nullptr;
}

// A client that takes its answer slowly: a receive buffer of a few
// kilobytes, and nothing read.
int slowClient(quint16 iPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int iBuffer = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &iBuffer, sizeof iBuffer);
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(iPort);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class TestHttpServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testPageAndHeader();
    void dispatch_data();
    void dispatch();
    void otherMethodsGetNoAnswer_data();
    void otherMethodsGetNoAnswer();
    void shortLineGetsNotFoundPage();
    void targetIsLoggedDecoded();
    void overlongRequestLineIsRefused();
    void failedListenIsLogged();
    void nonNumericPortLetsTheSystemChoose();
    void requestAfterStopGetsNotFoundPage();
    void stopReleasesHandlersAndListener();
    void remotePeersNeedAllowRemote_data();
    void remotePeersNeedAllowRemote();
    void idleTimeoutOnTheClock_data();
    void idleTimeoutOnTheClock();
    void stallTimeoutOnTheClock_data();
    void stallTimeoutOnTheClock();

private:
    // The fixture's server on the clock, with the default timeouts.
    static void startOnClock(ServerFixture *pFixture, const MockClock *pClock, bool bZeroCopy = true);
};

void TestHttpServer::testPageAndHeader()
{
    // Guards the exact bytes of the header and the test page, and the close after them.
    ServerFixture fixture;
    LogCapture log;
    const RawClient::Result result = RawClient::exchange(fixture.port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY(result.closed);
    QCOMPARE(RawClient::headerWithoutDate(result.data), RawClient::expectedHeader("text/html", kTestPage.size()));
    QCOMPARE(RawClient::body(result.data), kTestPage);
    QTRY_VERIFY(log.contains(QStringLiteral("DEBUG: HTTP discard connection from 127.0.0.1")));
    QVERIFY(log.contains(QStringLiteral("DEBUG: HTTP new connection from 127.0.0.1")));
}

void TestHttpServer::dispatch_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("debugLine"); // empty: no dispatch line
    QTest::addColumn<QByteArray>("contentType"); // empty: the answer for a missing segment
    QTest::addColumn<QByteArray>("body");

    QTest::addRow("/") << QByteArray("/") << "HTTP test" << QByteArray("text/html") << kTestPage;
    QTest::addRow("/T") << QByteArray("/T") << "HTTP test" << QByteArray("text/html") << kTestPage;
    QTest::addRow("/t") << QByteArray("/t") << "HTTP test" << QByteArray("text/html") << kTestPage;
    QTest::addRow("/x") << QByteArray("/x") << "" << QByteArray("text/html") << kTestPage;
    QTest::addRow("/TEST") << QByteArray("/TEST") << "" << QByteArray("text/html") << kTestPage;
    QTest::addRow("secure before m3u8") << QByteArray("/secure?command=nothing.m3u8") << "HTTP command"
                                        << QByteArray("text/html") << QByteArray();
    QTest::addRow("m3u8 before ts") << QByteArray("/a.ts/stream.m3u8") << "HTTP playlist"
                                    << QByteArray("application/vnd.apple.mpegurl") << QByteArray();
    QTest::addRow(".ts") << QByteArray("/none/stream-001.ts") << "HTTP ts file" << QByteArray() << QByteArray();
    QTest::addRow(".TS") << QByteArray("/none/stream-001.TS") << "" << QByteArray("text/html") << kTestPage;
    QTest::addRow("GET alone") << QByteArray() << "" << QByteArray("text/html") << kTestPage;
}

void TestHttpServer::dispatch()
{
    // Guards the order of the dispatch rules: the first matching rule wins, case-sensitively.
    QFETCH(QByteArray, target);
    QFETCH(QString, debugLine);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);

    ServerFixture fixture;
    LogCapture log;
    const QByteArray request = target.isEmpty() ? QByteArray("GET\n") : "GET " + target + " HTTP/1.1\r\n\r\n";
    const RawClient::Result result = RawClient::exchange(fixture.port(), request);
    QVERIFY(result.closed);
    if (contentType.isEmpty()) {
        QCOMPARE(RawClient::headerWithoutDate(result.data), RawClient::missingHeader());
        QCOMPARE(RawClient::body(result.data), QByteArray());
    } else {
        QCOMPARE(RawClient::headerWithoutDate(result.data), RawClient::expectedHeader(contentType, body.size()));
        QCOMPARE(RawClient::body(result.data), body);
    }

    const QStringList lines = log.lines();
    const int iRequest = lines.indexOf(QStringLiteral("INFO : HTTP request ") + QString::fromLatin1(target));
    QVERIFY2(iRequest >= 0, qPrintable(lines.join('\n')));
    const QStringList dispatchLines = lines.filter(QRegularExpression(
        QStringLiteral("^DEBUG: HTTP (test|command|playlist|ts file)$")));
    if (debugLine.isEmpty())
        QCOMPARE(dispatchLines, QStringList());
    else
        QCOMPARE(dispatchLines, QStringList{QStringLiteral("DEBUG: ") + debugLine});
}

void TestHttpServer::otherMethodsGetNoAnswer_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addRow("HEAD") << QByteArray("HEAD / HTTP/1.1\r\n");
    QTest::addRow("lower-case get") << QByteArray("get / HTTP/1.1\r\n");
    QTest::addRow("POST") << QByteArray("POST /secure?command=movies HTTP/1.1\r\n");
}

void TestHttpServer::otherMethodsGetNoAnswer()
{
    // Guards that a method other than GET gets no byte, and that its head is
    // never read as another request: the connection ends after it.
    QFETCH(QByteArray, line);
    ServerFixture fixture;
    LogCapture log;

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, fixture.port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(line);
    // Nothing may come back: give the server time to answer wrongly.
    QTest::qWait(300);
    QCOMPARE(socket.bytesAvailable(), qint64(0));
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    QVERIFY(!log.text().contains(QStringLiteral("HTTP request")));

    // A GET line that follows is part of its head, not a request.
    socket.write("GET / HTTP/1.1\r\n");
    QTest::qWait(300);
    QCOMPARE(socket.bytesAvailable(), qint64(0));
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    // The head ends: the connection ends with no answer.
    socket.write("\r\n");
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(socket.readAll(), QByteArray());
    QVERIFY(!log.text().contains(QStringLiteral("HTTP request")));
}

void TestHttpServer::shortLineGetsNotFoundPage()
{
    // Guards the 404 page (with status 200) for a request line of fewer than two parts.
    ServerFixture fixture;
    const RawClient::Result result = RawClient::exchange(fixture.port(), QByteArray("GET\0 / HTTP/1.1\r\n", 17));
    QVERIFY(result.closed);
    QCOMPARE(RawClient::headerWithoutDate(result.data), RawClient::expectedHeader("text/html", kNotFoundPage.size()));
    QCOMPARE(RawClient::body(result.data), kNotFoundPage);
}

void TestHttpServer::targetIsLoggedDecoded()
{
    // Guards that the log shows the decoded target while the endpoint gets it raw.
    ServerFixture fixture;
    LogCapture log;
    RawClient::get(fixture.port(), QStringLiteral("/x%20y%C3%A9"));
    QVERIFY(log.contains(QString::fromUtf8("INFO : HTTP request /x y\u00e9")));
    RawClient::get(fixture.port(), QStringLiteral("/secure?command=browse&dir=%2Fno%20such"));
    QVERIFY(log.contains(QStringLiteral("INFO : HTTP request /secure?command=browse&dir=/no such")));
}

void TestHttpServer::overlongRequestLineIsRefused()
{
    // Guards against a client growing the server's memory with a line that never ends.
    ServerFixture fixture;
    LogCapture log;

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, fixture.port());
    QVERIFY(socket.waitForConnected(5000));
    QByteArray received;
    connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    const QByteArray chunk(4096, 'a');
    socket.write("GET /");
    // Keep sending until the server gives up; it must do so at 64 KiB.
    for (int i = 0; i < 64 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        socket.write(chunk);
        socket.waitForBytesWritten(1000);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    if (socket.isOpen())
        received += socket.readAll();
    QCOMPARE(RawClient::headerWithoutDate(received), RawClient::expectedHeader("text/html", kNotFoundPage.size()));
    QCOMPARE(RawClient::body(received), kNotFoundPage);
    QVERIFY(log.contains(QStringLiteral("ERROR: HTTP request line too long from 127.0.0.1")));
    QVERIFY(!log.text().contains(QStringLiteral("HTTP request /")));
}

void TestHttpServer::failedListenIsLogged()
{
    // Guards against a port in use being reported as success.
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::AnyIPv4, 0));
    const quint16 iPort = occupant.serverPort();

    ServerFixture fixture;
    LogCapture log;
    fixture.server->stopServer();
    QSettings().setValue(SettingsKey::Port, QString::number(iPort));
    fixture.server->startServer();

    QVERIFY(!fixture.server->isListening());
    const QStringList lines = log.lines();
    const int iStarted = lines.indexOf(QStringLiteral("INFO : HTTP server started on port %1").arg(iPort));
    QVERIFY(iStarted >= 0);
    QCOMPARE(lines.mid(iStarted + 1),
             QStringList{QStringLiteral("ERROR: HTTP could not listen on port %1: %2")
                             .arg(iPort)
                             .arg(fixture.server->errorString())});
    QVERIFY(!fixture.server->errorString().isEmpty());
    // The handlers exist all the same: the service counts as started.
    QVERIFY(fixture.server->movies());
}

void TestHttpServer::nonNumericPortLetsTheSystemChoose()
{
    // Guards the conversion of a port text that is not a number into 0.
    ServerFixture fixture;
    LogCapture log;
    fixture.server->stopServer();
    QSettings().setValue(SettingsKey::Port, QStringLiteral("http"));
    fixture.server->startServer();
    QVERIFY(fixture.server->isListening());
    QVERIFY(fixture.server->serverPort() != 0);
    QVERIFY(log.contains(QStringLiteral("INFO : HTTP server started on port 0")));
    QCOMPARE(RawClient::body(RawClient::get(fixture.server->serverPort(), QStringLiteral("/"))), kTestPage);
}

void TestHttpServer::requestAfterStopGetsNotFoundPage()
{
    // Guards that a request on a connection accepted before the stop never reaches a released handler.
    ServerFixture fixture;
    LogCapture log;

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, fixture.port());
    QVERIFY(socket.waitForConnected(5000));
    QTRY_VERIFY(log.contains(QStringLiteral("DEBUG: HTTP new connection from 127.0.0.1")));
    fixture.server->stopServer();

    socket.write("GET /secure?command=movies HTTP/1.1\r\n\r\n");
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    const QByteArray response = socket.readAll();
    QCOMPARE(RawClient::headerWithoutDate(response), RawClient::expectedHeader("text/html", kNotFoundPage.size()));
    QCOMPARE(RawClient::body(response), kNotFoundPage);
}

void TestHttpServer::stopReleasesHandlersAndListener()
{
    // Guards the lifetime of the handlers and the listener across stop and start.
    ServerFixture fixture;
    const quint16 iPort = fixture.port();
    QVERIFY(fixture.server->movies() && fixture.server->creator());
    fixture.server->stopServer();
    QVERIFY(!fixture.server->movies());
    QVERIFY(!fixture.server->creator());
    QVERIFY(!fixture.server->isListening());

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, iPort);
    QVERIFY(!socket.waitForConnected(2000));

    fixture.server->stopServer(); // harmless when stopped
    fixture.server->startServer();
    QVERIFY(fixture.server->movies() && fixture.server->creator());
    QCOMPARE(RawClient::body(RawClient::get(fixture.port(), QStringLiteral("/t"))), kTestPage);
}

void TestHttpServer::remotePeersNeedAllowRemote_data()
{
    QTest::addColumn<QVariant>("allowRemote"); // invalid: the setting is not stored
    QTest::addColumn<bool>("served");
    QTest::addRow("default") << QVariant() << false;
    QTest::addRow("off") << QVariant(false) << false;
    QTest::addRow("on") << QVariant(true) << true;
}

void TestHttpServer::remotePeersNeedAllowRemote()
{
    // Guards that a peer outside the local network is closed at once unless allowRemote is on.
    QFETCH(QVariant, allowRemote);
    QFETCH(bool, served);
    QUdpSocket probe;
    REQUIRE_COMPONENT(probe.bind(kRemoteAddress, 0), "the address 203.0.113.7 on lo (the test namespace)");
    probe.close();

    ServerFixture fixture;
    if (allowRemote.isValid())
        QSettings().setValue(SettingsKey::AllowRemote, allowRemote);
    else
        QSettings().remove(SettingsKey::AllowRemote);
    fixture.restart();
    LogCapture log;

    QTcpSocket client;
    QVERIFY(client.bind(kRemoteAddress));
    client.connectToHost(kRemoteAddress, fixture.port());
    QVERIFY(client.waitForConnected(5000));
    client.write("GET / HTTP/1.1\r\n\r\n");
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll(), client.state() == QAbstractSocket::UnconnectedState), 5000);
    received += client.readAll();
    QCOMPARE(RawClient::body(received) == kTestPage, served);
    QCOMPARE(received.isEmpty(), !served);
    const QString sRefused = "INFO : HTTP refused connection from 203.0.113.7: not on the local network (allowRemote is off)";
    QCOMPARE(log.contains(sRefused), !served);

    // Loopback is always served.
    QCOMPARE(RawClient::body(RawClient::get(fixture.port(), "/")), kTestPage);
    QSettings().remove(SettingsKey::AllowRemote);
}

void TestHttpServer::startOnClock(ServerFixture *pFixture, const MockClock *pClock, bool bZeroCopy)
{
    ServerSettings settings = pFixture->settings();
    settings.http.pClock = pClock;
    settings.http.iTimeoutCheckMs = kTimeoutCheckMs;
    settings.http.bZeroCopy = bZeroCopy;
    pFixture->restart(settings);
}

// How far the wall clock jumps while a limit runs (the system's time set
// back or ahead): the limits are read on the monotonic clock, so a jump
// neither ends them early nor holds them off.
void TestHttpServer::idleTimeoutOnTheClock_data()
{
    QTest::addColumn<qint64>("wallJumpSecs");
    QTest::addRow("wall clock steady") << qint64(0);
    QTest::addRow("wall clock back an hour") << qint64(-3600);
    QTest::addRow("wall clock ahead an hour") << qint64(3600);
}

void TestHttpServer::idleTimeoutOnTheClock()
{
    // Guards that a connection that sends nothing of its request for the
    // idle timeout is closed, not a moment before, and that one that keeps
    // sending is not idle: the time is the server's monotonic clock's, which
    // a change of the system's time does not move.
    QFETCH(qint64, wallJumpSecs);
    MockClock clock;
    ServerFixture fixture;
    startOnClock(&fixture, &clock);
    const qint64 iTimeoutMs = fixture.settings().http.iIdleTimeoutMs;
    LogCapture log;
    const QString sClosed = QStringLiteral("DEBUG: HTTP idle connection closed from 127.0.0.1");

    const auto open = [&](QTcpSocket *pSocket, const QByteArray &start) -> HttpConnection * {
        const QList<HttpConnection *> before = serverConnections(fixture);
        pSocket->connectToHost(QHostAddress::LocalHost, fixture.port());
        if (!pSocket->waitForConnected(5000))
            return nullptr;
        if (!start.isEmpty())
            pSocket->write(start);
        HttpConnection *pConnection = nullptr;
        // Accepted at the clock's time: idle since then.
        const bool bTaken = QTest::qWaitFor([&] { return (pConnection = newestConnection(fixture, before)) != nullptr; });
        return bTaken ? pConnection : nullptr;
    };
    QTcpSocket older;
    QTcpSocket younger;
    QTcpSocket trickling;
    // Silent from the start: idle since they were accepted.
    QVERIFY(open(&older, QByteArray()));
    clock.advanceMSecs(1000);
    QVERIFY(open(&younger, QByteArray()));
    HttpConnection *pTrickling = open(&trickling, "GET /");
    QVERIFY(pTrickling);
    clock.setDateTime(clock.currentDateTime().addSecs(wallJumpSecs));

    const auto trickle = [&] {
        trickling.write("x");
        return QTest::qWaitFor([&] { return pTrickling->idleTime() == 0; });
    };
    clock.advanceMSecs(iTimeoutMs / 2 - 1000);
    QVERIFY(trickle());
    clock.advanceMSecs(iTimeoutMs / 2);
    QTRY_COMPARE(older.state(), QAbstractSocket::UnconnectedState);
    // The same sweep saw the younger one a second short of the timeout.
    QCOMPARE(younger.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(log.lines().filter(sClosed).size(), 1);
    QVERIFY(trickle());
    clock.advanceMSecs(1000);
    QTRY_COMPARE(younger.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(log.lines().filter(sClosed).size(), 2);
    QCOMPARE(trickling.state(), QAbstractSocket::ConnectedState);

    // The trickling connection is served once its line is complete.
    trickling.write(" HTTP/1.1\r\n\r\n");
    QByteArray answer;
    QTRY_VERIFY((answer += trickling.readAll(), trickling.state() == QAbstractSocket::UnconnectedState));
    QVERIFY(answer.startsWith("HTTP/1.1 200"));
}

void TestHttpServer::stallTimeoutOnTheClock_data()
{
    QTest::addColumn<bool>("zeroCopy");
    QTest::addColumn<qint64>("wallJumpSecs");
    QTest::addRow("sent by the kernel") << true << qint64(0);
    QTest::addRow("copied") << false << qint64(0);
    QTest::addRow("sent by the kernel, wall clock back an hour") << true << qint64(-3600);
    QTest::addRow("copied, wall clock ahead an hour") << false << qint64(3600);
}

void TestHttpServer::stallTimeoutOnTheClock()
{
    // Guards that a client that takes none of its answer for the stall
    // timeout of the server's monotonic clock is dropped, with the file
    // released, whatever the wall clock does meanwhile.
    QFETCH(bool, zeroCopy);
    QFETCH(qint64, wallJumpSecs);
    MockClock clock;
    ServerFixture fixture;
    startOnClock(&fixture, &clock, zeroCopy);
    const qint64 iTimeoutMs = fixture.settings().http.iStallTimeoutMs;
    QVERIFY(TestFiles::write(fixture.root() + QStringLiteral("/Film/stream-002.ts"), QByteArray(4 * 1024 * 1024, 'v')));
    LogCapture log;
    const QString sDropped = QStringLiteral("DEBUG: HTTP stalled client dropped from 127.0.0.1");

    const int fd = slowClient(fixture.port());
    QVERIFY(fd >= 0);
    const QByteArray request = "GET /Film/stream-002.ts HTTP/1.1\r\n\r\n";
    QCOMPARE(::write(fd, request.constData(), size_t(request.size())), ssize_t(request.size()));
    const auto holding = [&] {
        const QList<HttpConnection *> connections = serverConnections(fixture);
        return connections.size() == 1 && connections.first()->state() == HttpConnection::State::Sending;
    };
    QTRY_VERIFY(holding());
    clock.setDateTime(clock.currentDateTime().addSecs(wallJumpSecs));

    // Short of the timeout, the checks that run meanwhile keep it.
    clock.advanceMSecs(iTimeoutMs - 1);
    QTest::qWait(10 * kTimeoutCheckMs);
    QVERIFY(holding());
    QVERIFY(!log.contains(sDropped));

    clock.advanceMSecs(1);
    QTRY_VERIFY(log.contains(sDropped));
    QTRY_VERIFY(serverConnections(fixture).isEmpty());
    ::close(fd);
}

REELBEAM_TEST_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
