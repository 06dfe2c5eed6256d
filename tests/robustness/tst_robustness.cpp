#include "http/httpserver.h"
#include "http/httpanswer.h"
#include "http/httpconnection.h"
#include "logcapture.h"
#include "mockclock.h"
#include "processusage.h"
#include "rawclient.h"
#include "serverfixture.h"
#include "service/mediaserver.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QDir>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// Hostile clients against the in-process server: connections that never
// finish their request line, floods of input, readers that never read,
// more connections than descriptors, tags and bodies of any size. Each
// reports the process's descriptors and memory before, during and after.

namespace {

QByteArray testPage()
{
    return HttpAnswer::TestPage.toUtf8();
}
const QByteArray kShortPlaylist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:10,\nstream-001.ts\n";
const QByteArray kInProgress = kShortPlaylist + "#EXTINF:10,\nstream-002.ts\n";

// Raw connections, closed with the object.
struct Clients
{
    ~Clients() { closeAll(); }

    // A TCP connection to the server on 127.0.0.1 from the address given.
    // Blocking: the listener's backlog completes it; nonBlocking leaves it
    // in progress. A small receive buffer makes a client that reads slowly.
    int open(quint16 iPort, const char *pFrom = "127.0.0.1", bool bNonBlocking = false, int iReceiveBuffer = 0)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (bNonBlocking ? SOCK_NONBLOCK : 0), 0);
        if (fd < 0)
            return -1;
        if (iReceiveBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &iReceiveBuffer, sizeof iReceiveBuffer);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, pFrom, &local.sin_addr);
        sockaddr_in server {};
        server.sin_family = AF_INET;
        server.sin_port = htons(iPort);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
            || (::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0 && errno != EINPROGRESS)) {
            ::close(fd);
            return -1;
        }
        fds.push_back(fd);
        return fd;
    }

    void closeAll()
    {
        for (const int fd : fds)
            ::close(fd);
        fds.clear();
    }

    std::vector<int> fds;
};

bool sendBytes(int fd, const QByteArray &bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// Reads what has arrived; true when the end of the data (or a reset) is
// there to read now. The kernel may still be delivering an answer that the
// server gave up on, so a false here decides nothing about the server.
bool closedNow(int fd)
{
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t iRead = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (iRead == 0)
            return true;
        if (iRead < 0)
            return errno != EAGAIN && errno != EINTR;
    }
}

// True once the server has closed the connection, as a client that reads on
// sees it: whatever the kernel still delivers is read until the end of the
// data (or a reset) arrives, for at most iWaitMs.
bool closedByServer(int fd, int iWaitMs = 10000)
{
    return QTest::qWaitFor([fd] { return closedNow(fd); }, iWaitMs);
}

// Reads what has arrived; true once the server has closed the connection.
bool readUntilClosed(int fd, QByteArray *pReceived)
{
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t iRead = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (iRead <= 0)
            return iRead == 0 || (errno != EAGAIN && errno != EINTR);
        pReceived->append(buffer, iRead);
    }
}

int countClosed(const std::vector<int> &fds)
{
    int iClosed = 0;
    for (const int fd : fds)
        iClosed += closedNow(fd) ? 1 : 0;
    return iClosed;
}

QList<HttpConnection *> connectionsOf(const ServerFixture &fixture)
{
    return fixture.server->findChildren<HttpConnection *>();
}

// The server restarted with its timeouts on the clock given, looked at every
// 10 ms: the test moves through them without waiting them out.
ServerSettings onTheClock(const ServerFixture &fixture, const MockClock *pClock)
{
    ServerSettings settings = fixture.settings();
    settings.http.pClock = pClock;
    settings.http.iTimeoutCheckMs = 10;
    return settings;
}

// The soft descriptor limit of the process, restored with the object.
struct DescriptorLimit
{
    explicit DescriptorLimit(rlim_t iLimit)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = iLimit;
        bSet = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }

    rlimit saved {};
    bool bSet = false;
};

// The process's descriptors and memory when a test starts, reported then
// and at later points in the test output.
struct Figures
{
    Figures()
        : iDescriptors(ProcessUsage::descriptors())
        , iResidentKiB(ProcessUsage::residentKiB())
    {
        report(QStringLiteral("before"));
    }

    static void report(const QString &sLabel) { qInfo().noquote() << ProcessUsage::report(sLabel); }

    // As many as at the start; the log keeps one open from its first line on.
    bool descriptorsBack() const { return ProcessUsage::descriptors() <= iDescriptors + 1; }

    const int iDescriptors;
    const qint64 iResidentKiB;
};


} // namespace

class TstRobustness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void idleConnectionsAreClosed();
    void unreadInputIsBounded();
    void stalledReaderIsDropped_data();
    void stalledReaderIsDropped();
    void connectionLimits_data();
    void connectionLimits();
    void descriptorExhaustionDoesNotSpin();
    void longTagsShareOneEntry();
    void largeBodyIsLoggedInPart_data();
    void largeBodyIsLoggedInPart();
};

void TstRobustness::idleConnectionsAreClosed()
{
    // Guards against connections that never complete a request line holding
    // their descriptors for ever; one that keeps sending is not idle.
    MockClock clock;
    ServerFixture fixture;
    ServerSettings settings = onTheClock(fixture, &clock);
    settings.http.iMaxConnections = settings.http.iMaxPerPeer = 1000;
    fixture.restart(settings);
    const qint64 iTimeoutMs = settings.http.iIdleTimeoutMs;
    LogCapture log;
    const Figures start;
    const auto accepted = [&log] { return log.lines().filter(QStringLiteral("DEBUG: HTTP new connection from 127.0.0.1")).size(); };

    constexpr int kSilent = 200;
    Clients silent;
    for (int i = 0; i < kSilent; ++i) {
        const int fd = silent.open(fixture.port());
        QVERIFY(fd >= 0 && sendBytes(fd, "GET /half"));
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(accepted(), kSilent);
    const QList<HttpConnection *> silentConnections = connectionsOf(fixture);
    Clients trickling;
    const int trickle = trickling.open(fixture.port());
    QVERIFY(sendBytes(trickle, "GET /"));
    QTRY_COMPARE(accepted(), kSilent + 1);
    HttpConnection *pTrickling = nullptr;
    for (HttpConnection *pConnection : connectionsOf(fixture)) {
        if (!silentConnections.contains(pConnection))
            pTrickling = pConnection;
    }
    QVERIFY(pTrickling);
    Figures::report(QStringLiteral("during"));
    QVERIFY(ProcessUsage::descriptors() >= start.iDescriptors + 2 * kSilent);

    // A byte every three tenths of the timeout for well over the timeout,
    // each one read by the server before the clock moves on.
    for (int i = 0; i < 8; ++i) {
        clock.advanceMSecs(iTimeoutMs * 3 / 10);
        QVERIFY(sendBytes(trickle, "x"));
        QTRY_COMPARE(pTrickling->idleTime(), qint64(0));
    }
    QTRY_COMPARE(countClosed(silent.fds), kSilent);
    QCOMPARE(log.lines().filter(QStringLiteral("DEBUG: HTTP idle connection closed from 127.0.0.1")).size(), kSilent);
    QVERIFY(!closedNow(trickle));

    // The trickling connection is served once its line is complete.
    QVERIFY(sendBytes(trickle, " HTTP/1.1\r\n\r\n"));
    QByteArray answer;
    QTRY_VERIFY(readUntilClosed(trickle, &answer));
    QCOMPARE(RawClient::body(answer), testPage());
    QVERIFY(log.contains(QStringLiteral("INFO : HTTP request /xxxxxxxx")));

    silent.closeAll();
    trickling.closeAll();
    QTRY_VERIFY(start.descriptorsBack());
    Figures::report(QStringLiteral("after"));
    QVERIFY(ProcessUsage::residentKiB() < start.iResidentKiB + 16 * 1024 * ProcessUsage::MemorySlack);
}

void TstRobustness::unreadInputIsBounded()
{
    // Guards against a connection growing the server's memory with lines it
    // never answers: "A B" is a request of another method, and the lines
    // after it are its head, which never ends. The connection is closed at
    // the head's bound with no answer, and no line is taken as a request.
    ServerFixture fixture;
    const Figures start;

    QTcpSocket client;
    QByteArray received;
    connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, fixture.port());
    QVERIFY(client.waitForConnected(5000));

    // 16 MiB of "A B" lines, written as the connection drains.
    const QByteArray chunk = QByteArray("A B\n").repeated(16 * 1024);
    constexpr int kChunks = 256;
    int iWritten = 0;
    qint64 iPeakKiB = 0;
    QEventLoop loop;
    const auto feed = [&] {
        iPeakKiB = qMax(iPeakKiB, ProcessUsage::residentKiB());
        while (iWritten < kChunks && client.bytesToWrite() < 4 * chunk.size()) {
            client.write(chunk);
            ++iWritten;
        }
        if ((iWritten == kChunks && client.bytesToWrite() == 0) || client.state() != QAbstractSocket::ConnectedState)
            loop.quit();
    };
    connect(&client, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    connect(&client, &QTcpSocket::bytesWritten, &loop, feed);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    feed();
    loop.exec();
    qInfo().noquote() << ProcessUsage::report(QStringLiteral("during")) << "peak" << iPeakKiB << "KiB"
                      << "written" << iWritten * chunk.size() << "bytes";

    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 20000);
    QVERIFY(iWritten < kChunks);
    QCOMPARE(received, QByteArray());

    QTRY_VERIFY(start.descriptorsBack());
    Figures::report(QStringLiteral("after"));
    QVERIFY2(iPeakKiB < start.iResidentKiB + 8 * 1024 * ProcessUsage::MemorySlack, qPrintable(QStringLiteral("peak %1 KiB").arg(iPeakKiB)));
}

void TstRobustness::stalledReaderIsDropped_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("zeroCopy");
    QTest::addRow("segment, sent by the kernel") << QStringLiteral("/Film/stream-002.ts") << true;
    QTest::addRow("segment, copied") << QStringLiteral("/Film/stream-002.ts") << false;
    QTest::addRow("command answer") << QStringLiteral("/secure?command=browse&dir=") << false;
}

void TstRobustness::stalledReaderIsDropped()
{
    // Guards against a client that asks and never reads holding the file,
    // the answer's buffer and its descriptors for ever.
    QFETCH(QString, target);
    QFETCH(bool, zeroCopy);
    MockClock clock;
    ServerFixture fixture;
    ServerSettings settings = onTheClock(fixture, &clock);
    settings.http.bZeroCopy = zeroCopy;
    fixture.restart(settings);
    const qint64 iTimeoutMs = settings.http.iStallTimeoutMs;
    const QString sSegment = fixture.root() + QStringLiteral("/Film/stream-002.ts");
    QVERIFY(TestFiles::write(sSegment, QByteArray(4 * 1024 * 1024, 'v')));
    if (target.endsWith(QLatin1String("dir="))) {
        // A listing of some MB: more than the kernel's buffers take.
        const QString sFolder = fixture.root() + QStringLiteral("/Listing");
        QVERIFY(QDir().mkpath(sFolder));
        for (int i = 0; i < 8000; ++i)
            QVERIFY(TestFiles::write(sFolder + QStringLiteral("/%1-%2").arg(i, 4, 10, QLatin1Char('0')).arg(QString(240, 'n')), QByteArray()));
        target += sFolder;
    }
    LogCapture log;
    const Figures start;

    Clients client;
    const int fd = client.open(fixture.port(), "127.0.0.1", false, 4096);
    QVERIFY(fd >= 0 && sendBytes(fd, "GET " + target.toLatin1() + " HTTP/1.1\r\n\r\n"));
    // The server holds the rest of the answer for the client that does not
    // read: the connection with its file, or the command's bytes.
    const auto holding = [&] {
        const QList<HttpConnection *> connections = connectionsOf(fixture);
        return connections.size() == 1 && connections.first()->state() == HttpConnection::State::Sending;
    };
    QTRY_VERIFY(holding());
    // Half the timeout, and the checks that run meanwhile, keep it.
    clock.advanceMSecs(iTimeoutMs / 2);
    QTest::qWait(200);
    QVERIFY(holding());
    Figures::report(QStringLiteral("during"));
    QVERIFY(ProcessUsage::descriptors() >= start.iDescriptors + 2);

    clock.advanceMSecs(iTimeoutMs);
    QTRY_VERIFY(log.contains(QStringLiteral("DEBUG: HTTP stalled client dropped from 127.0.0.1")));
    QTRY_VERIFY(connectionsOf(fixture).isEmpty());
    QCOMPARE(ProcessUsage::openCount(sSegment), 0);
    QVERIFY(closedByServer(fd));
    client.closeAll();
    QTRY_VERIFY(start.descriptorsBack());
    Figures::report(QStringLiteral("after"));
    QVERIFY(ProcessUsage::residentKiB() < start.iResidentKiB + 16 * 1024 * ProcessUsage::MemorySlack);
}

void TstRobustness::connectionLimits_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("perPeer");
    QTest::addColumn<int>("opened");    // from 127.0.0.1, none completing a request
    QTest::addColumn<int>("held");      // what the server keeps of them
    QTest::addColumn<bool>("otherPeer"); // a client from 127.0.0.2 is served meanwhile
    // At the total limit the crowded address gives up a connection.
    QTest::addRow("total") << 8 << 64 << 14 << 8 << true;
    QTest::addRow("per peer") << 512 << 6 << 14 << 6 << true;
}

void TstRobustness::connectionLimits()
{
    // Guards against connections taking every descriptor of the process: at
    // a limit a new connection is closed at once, logged once per burst, and
    // the server serves again as soon as connections close.
    QFETCH(int, total);
    QFETCH(int, perPeer);
    QFETCH(int, opened);
    QFETCH(int, held);
    QFETCH(bool, otherPeer);
    ServerFixture fixture;
    ServerSettings settings = fixture.settings();
    settings.http.iMaxConnections = total;
    settings.http.iMaxPerPeer = perPeer;
    fixture.restart(settings);
    LogCapture log(1);
    const Figures start;

    Clients hostile;
    for (int i = 0; i < opened; ++i) {
        const int fd = hostile.open(fixture.port());
        QVERIFY(fd >= 0 && sendBytes(fd, "GET /"));
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(countClosed(hostile.fds), opened - held);
    QTest::qWait(100);
    QCOMPARE(countClosed(hostile.fds), opened - held);
    Figures::report(QStringLiteral("during"));
    QCOMPARE(log.lines().filter(QStringLiteral("INFO : HTTP connection limit reached")).size(), 1);

    Clients other;
    const int fd = other.open(fixture.port(), "127.0.0.2");
    QVERIFY(fd >= 0 && sendBytes(fd, "GET / HTTP/1.1\r\n\r\n"));
    QVERIFY(closedByServer(fd));
    QCOMPARE(log.contains(QStringLiteral("INFO : HTTP request /")), otherPeer);

    hostile.closeAll();
    other.closeAll();
    QTRY_COMPARE(RawClient::body(RawClient::get(fixture.port(), QStringLiteral("/"))), testPage());
    QTRY_VERIFY(start.descriptorsBack());
    Figures::report(QStringLiteral("after"));
}

void TstRobustness::descriptorExhaustionDoesNotSpin()
{
    // Guards against the event loop spinning on a listener whose connection
    // cannot be taken for want of a descriptor, and against a server that
    // does not serve again once descriptors are free.
    ServerFixture fixture;
    LogCapture log(1);
    // A served request first: the listener has accepted before, as in a
    // server that has run for a while.
    QCOMPARE(RawClient::body(RawClient::get(fixture.port(), QStringLiteral("/"))), testPage());
    const Figures start;

    Clients clients;
    {
        DescriptorLimit limit(128);
        QVERIFY(limit.bSet);
        QVERIFY(start.iDescriptors < 64);
        // Connections that the server takes, then connections that it cannot
        // take because the clients hold the last descriptors.
        for (int i = 0; i < 20; ++i) {
            QVERIFY(sendBytes(clients.open(fixture.port()), "GET /"));
            QCoreApplication::processEvents();
        }
        while (clients.open(fixture.port(), "127.0.0.1", true) >= 0) {
        }
        QCOMPARE(errno, EMFILE);
        // No descriptor is left to read the figures with.
        qInfo("during: at the limit of 128 descriptors, %d of them the test's clients", int(clients.fds.size()));

        const double fCpuStart = ProcessUsage::cpuSeconds();
        QTest::qWait(1000);
        const double fCpu = ProcessUsage::cpuSeconds() - fCpuStart;
        qInfo("CPU time over 1 s at the descriptor limit: %.3f s", fCpu);
        QVERIFY2(fCpu < 0.3, qPrintable(QStringLiteral("%1 s of CPU time").arg(fCpu)));

        // The clients leave: the server serves again by itself.
        clients.closeAll();
        QTRY_COMPARE_WITH_TIMEOUT(RawClient::body(RawClient::get(fixture.port(), QStringLiteral("/"), 2000)), testPage(), 10000);
    }
    QVERIFY(log.contains(QStringLiteral("INFO : HTTP accepting connections again")));
    QTRY_VERIFY(start.descriptorsBack());
    Figures::report(QStringLiteral("after"));
}

void TstRobustness::longTagsShareOneEntry()
{
    // Guards against the tag table growing without bound: 400 distinct tags
    // of 60 KB each must not stay in memory, and a phone's short tag still
    // counts as before.
    ServerFixture fixture;
    QVERIFY(TestFiles::write(fixture.root() + QStringLiteral("/Film/stream.m3u8"), kInProgress));
    fixture.restart();
    const auto playlist = [&](const QString &sTag) {
        return RawClient::body(RawClient::get(fixture.port(), QStringLiteral("/Film/stream.m3u8?tag=") + sTag));
    };
    const Figures start;
    for (int i = 0; i < 400; ++i)
        QVERIFY(!playlist(QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')) + QString(60000, 't')).isEmpty());
    const qint64 iGrowthKiB = ProcessUsage::residentKiB() - start.iResidentKiB;
    qInfo().noquote() << ProcessUsage::report(QStringLiteral("after 400 tags of 60 KB")) << "growth" << iGrowthKiB << "KiB";
    QVERIFY2(iGrowthKiB < 16 * 1024, qPrintable(QStringLiteral("%1 KiB more").arg(iGrowthKiB)));

    QByteArray kinds;
    for (int i = 0; i < 6; ++i)
        kinds += playlist(QStringLiteral("phone-1")) == kShortPlaylist ? 'S' : 'F';
    QCOMPARE(kinds, QByteArray("SSSSFF"));
}

void TstRobustness::largeBodyIsLoggedInPart_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("letter"); // of the file names
    QTest::addColumn<bool>("whole");     // the body is logged whole
    QTest::addRow("small listing") << 3 << QStringLiteral("n") << true;
    QTest::addRow("listing of 100 KB") << 400 << QStringLiteral("n") << false;
    QTest::addRow("listing of 100 KB, two bytes a letter") << 250 << QStringLiteral("\u00e9") << false;
    QTest::addRow("listing of 100 KB, three bytes a letter") << 160 << QStringLiteral("\u20ac") << false;
}

void TstRobustness::largeBodyIsLoggedInPart()
{
    // Guards against every large answer copying itself whole into the log.
    QFETCH(int, files);
    QFETCH(QString, letter);
    QFETCH(bool, whole);
    ServerFixture fixture;
    const QString sFolder = fixture.root() + QStringLiteral("/Listing");
    QVERIFY(QDir().mkpath(sFolder));
    for (int i = 0; i < files; ++i)
        QVERIFY(TestFiles::write(sFolder + QStringLiteral("/file-%1-%2").arg(i).arg(letter.repeated(80)), QByteArray()));
    LogCapture log(0);
    const QByteArray body = RawClient::body(RawClient::get(fixture.port(), QStringLiteral("/secure?command=browse&dir=") + sFolder));
    QVERIFY(body.startsWith("{\"files\""));

    const QString sText = log.text();
    const QString sBody = QString::fromUtf8(body);
    const QString sCut = QStringLiteral("DEBUG: ... (%1 bytes)").arg(body.size());
    if (whole) {
        QVERIFY(sText.contains(sBody));
        QVERIFY(!sText.contains(QStringLiteral("DEBUG: ... (")));
    } else {
        // The longest start of at most 4 KiB that holds whole characters.
        qsizetype iHead = 4096;
        while (QString::fromUtf8(body.left(iHead)).toUtf8() != body.left(iHead))
            --iHead;
        QVERIFY(iHead > 4096 - letter.toUtf8().size());
        const QString sHead = QString::fromUtf8(body.left(iHead));
        QVERIFY(sText.contains(sHead + QLatin1Char('\n')));
        QVERIFY(!sText.contains(sBody.left(sHead.size() + 1)));
        QVERIFY(sText.contains(sCut));
        QVERIFY2(sText.toUtf8().size() < 8192, qPrintable(QStringLiteral("%1 bytes logged").arg(sText.toUtf8().size())));
    }
}

REELBEAM_TEST_MAIN(TstRobustness)
#include "tst_robustness.moc"
