#include "hls/playlisttags.h"
#include "http/httpconnection.h"
#include "logcapture.h"
#include "processusage.h"
#include "rawclient.h"
#include "serverfixture.h"
#include "service/mediaserver.h"
#include "testenvironment.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "hls/playlistwait.h"

#include <QElapsedTimer>
#include <QScopeGuard>

namespace {

// What a movie in progress gets for its first requests: the first segment only.
const QByteArray kShortPlaylist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:10,\nstream-001.ts\n";

const QByteArray kInProgress = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n"
                               "#EXTINF:10,\nstream-001.ts\n#EXTINF:10,\nstream-002.ts\n";
const QByteArray kFinished = kInProgress + "#EXTINF:10,\nstream-003.ts\n#EXT-X-ENDLIST\n";

bool writeFile(const QString &sPath, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(sPath).path());
    QFile file(sPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray randomBytes(qsizetype iSize)
{
    QByteArray bytes(iSize, Qt::Uninitialized);
    QRandomGenerator generator(iSize);
    for (qsizetype i = 0; i < iSize; i += 4) {
        const quint32 word = generator.generate();
        memcpy(bytes.data() + i, &word, qMin<qsizetype>(4, iSize - i));
    }
    return bytes;
}

const QByteArray kPlaylistType = "application/vnd.apple.mpegurl";

// The short playlist without its entry: the first segment is not finished.
const QByteArray kShortHead = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n";

// A playlist answer's body, or a text saying what is wrong with the answer:
// not closed, or a header other than the playlist's with the body's length.
QByteArray playlistBody(const RawClient::Result &result)
{
    const QByteArray body = RawClient::body(result.data);
    if (!result.closed || RawClient::headerWithoutDate(result.data) != RawClient::expectedHeader(kPlaylistType, body.size()))
        return "<bad answer: " + result.data.left(300) + ">";
    return body;
}

QList<QByteArray> segmentHeader(qint64 iSize)
{
    return { "HTTP/1.1 200 Ok", "Date: *", "Content-Type: video/mp2t", "Content-Length: " + QByteArray::number(iSize),
             "Server: QtSocket Web Server ", "Connection: close" };
}

// A client whose receive window is a few KiB and which stops taking bytes
// off the connection once 16 KiB wait unread: a client that reads slowly.
QTcpSocket *slowClient(quint16 iPort, const QByteArray &request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int iWindow = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &iWindow, sizeof iWindow);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(iPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The listener's backlog completes the connection without the event loop.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto *pSocket = new QTcpSocket;
    pSocket->setReadBufferSize(16 * 1024);
    pSocket->setSocketDescriptor(fd);
    pSocket->write(request);
    return pSocket;
}

// Lets the client read everything until the server closes the connection.
QByteArray drain(QTcpSocket *pSocket, int iTimeoutMs = 60000)
{
    QByteArray received = pSocket->readAll();
    QEventLoop loop;
    QTimer::singleShot(iTimeoutMs, &loop, &QEventLoop::quit);
    const auto reading = QObject::connect(pSocket, &QTcpSocket::readyRead, &loop, [&] { received += pSocket->readAll(); });
    const auto closing = QObject::connect(pSocket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    pSocket->setReadBufferSize(0);
    if (pSocket->state() == QAbstractSocket::ConnectedState)
        loop.exec();
    QObject::disconnect(reading);
    QObject::disconnect(closing);
    return received + pSocket->readAll();
}

// Writes the segment Film/stream-002.ts and starts a slow client on it;
// returns once the client's buffer is full, or null.
QTcpSocket *startSlowDownload(quint16 iPort, const QString &sRoot, const QByteArray &content, const QByteArray &request)
{
    if (!writeFile(sRoot + QStringLiteral("/Film/stream-002.ts"), content))
        return nullptr;
    QTcpSocket *pSocket = slowClient(iPort, request);
    if (pSocket && !QTest::qWaitFor([pSocket] { return pSocket->bytesAvailable() >= 16 * 1024; })) {
        delete pSocket;
        return nullptr;
    }
    return pSocket;
}

// Empty when the answer is exactly the segment header and the content.
QString segmentAnswerError(const QByteArray &received, const QByteArray &content)
{
    if (RawClient::headerWithoutDate(received) != segmentHeader(content.size()))
        return QStringLiteral("header: ") + QString::fromLatin1(received.left(300));
    const qsizetype iBody = received.size() - (received.indexOf("\r\n\r\n") + 4);
    if (iBody != content.size() || !received.endsWith(content))
        return QStringLiteral("body of %1 bytes, not the %2 of the file").arg(iBody).arg(content.size());
    return QString();
}

// A server whose root folder holds the movie Film in progress and the
// complete movie Done.
struct Library
{
    Library()
    {
        writeFile(fixture.root() + QStringLiteral("/Film/stream.m3u8"), kInProgress);
        writeFile(fixture.root() + QStringLiteral("/Film/stream-001.ts"), randomBytes(188 * 20));
        writeFile(fixture.root() + QStringLiteral("/Done/stream.m3u8"), kFinished);
        writeFile(fixture.root() + QStringLiteral("/Done/complete.txt"), QByteArray());
        writeFile(fixture.root() + QStringLiteral("/My Film/stream.m3u8"), kFinished);
        writeFile(fixture.root() + QStringLiteral("/My Film/complete.txt"), QByteArray());
        fixture.restart();
    }

    // A playlist request whose header is checked; returns the body.
    QByteArray playlist(const QString &sTarget)
    {
        return playlistBody(RawClient::exchange(fixture.port(), "GET " + sTarget.toLatin1() + " HTTP/1.1\r\n\r\n"));
    }

    ServerFixture fixture;
};

} // namespace

class TstHls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void playlistCounts_data();
    void playlistCounts();
    void countSurvivesRestart();
    void unknownMovie_data();
    void unknownMovie();
    void playlistAfterCompletingScan();
    void playlistFollowsDisk();
    void shortPlaylistNamesOnlyFinished_data();
    void shortPlaylistNamesOnlyFinished();
    void waitEndsWithService();
    void waitEndsWithClient();
    void segmentServed_data();
    void segmentServed();
    void segmentRefused_data();
    void segmentRefused();
    void segmentMissing_data();
    void segmentMissing();
    void slowClientDoesNotStallOthers();
    void clientLeavesMidSegment();
    void nothingInterleavedOnSegmentConnection();
    void clientSendingMeanwhileGetsEveryByte_data();
    void clientSendingMeanwhileGetsEveryByte();
    void segmentFileChangesWhileSent_data();
    void segmentFileChangesWhileSent();
    void tagTableForgetsLeastRecentlyUsed();
};

void TstHls::playlistCounts_data()
{
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QString>("kinds"); // S short, F the movie's full playlist
    const QString sFilm = QStringLiteral("/Film/stream.m3u8");
    const QString sTagA = QStringLiteral("/Film/stream.m3u8?tag=a");
    const QString sEmptyTag = QStringLiteral("/Film/stream.m3u8?tag=");
    const QString sDone = QStringLiteral("/Done/stream.m3u8");
    QTest::addRow("no tag: four short, then full") << QStringList(5, sFilm) << QStringLiteral("SSSSF");
    QTest::addRow("tag=a counts apart from no tag")
        << QStringList(4, sFilm) + QStringList(5, sTagA) + QStringList { sFilm } << QStringLiteral("SSSSSSSSFF");
    QTest::addRow("tag= and no tag share a count")
        << QStringList { sFilm, sEmptyTag, sFilm, sEmptyTag, sEmptyTag } << QStringLiteral("SSSSF");
    QTest::addRow("complete movie always full, count shared by all movies")
        << QStringList { sDone, sDone, sFilm, sFilm, sFilm } << QStringLiteral("FFSSF");
    QTest::addRow("decoded name") << QStringList { QStringLiteral("/My%20Film/stream.m3u8") } << QStringLiteral("F");
}

void TstHls::playlistCounts()
{
    // Guards against a wrong playlist for a request: counts per tag mixed up,
    // a missing tag counted apart from an empty one, a name not decoded.
    QFETCH(QStringList, targets);
    QFETCH(QString, kinds);
    Library library;
    for (int i = 0; i < targets.size(); ++i) {
        const QString &sTarget = targets.at(i);
        const QByteArray full = sTarget.startsWith(QLatin1String("/Film")) ? kInProgress : kFinished;
        const QByteArray expected = kinds.at(i) == QLatin1Char('S') ? kShortPlaylist : full;
        QVERIFY2(library.playlist(sTarget) == expected, qPrintable(QStringLiteral("request %1: %2").arg(i + 1).arg(sTarget)));
    }
}

void TstHls::countSurvivesRestart()
{
    // Guards against the tag counts being reset with the service: a client
    // past the short playlists would get them again after a restart.
    Library library;
    for (int i = 0; i < 4; ++i)
        QCOMPARE(library.playlist(QStringLiteral("/Film/stream.m3u8")), kShortPlaylist);
    library.fixture.restart();
    QCOMPARE(library.playlist(QStringLiteral("/Film/stream.m3u8")), kInProgress);
    library.fixture.restart();
    QCOMPARE(library.playlist(QStringLiteral("/Film/stream.m3u8")), kInProgress);
    QCOMPARE(library.playlist(QStringLiteral("/Film/stream.m3u8?tag=b")), kShortPlaylist);
}

void TstHls::unknownMovie_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("name");
    QTest::addRow("no such movie") << QStringLiteral("/Nothing/stream.m3u8") << QStringLiteral("Nothing");
    QTest::addRow("no such movie, tag") << QStringLiteral("/Nothing/stream.m3u8?tag=a") << QStringLiteral("Nothing");
    QTest::addRow("no name at all") << QStringLiteral("/x.m3u8") << QString();
}

void TstHls::unknownMovie()
{
    // Guards against an unknown name answered with a playlist, without the
    // header, without the error line, or counted against the client's tag.
    QFETCH(QString, target);
    QFETCH(QString, name);
    Library library;
    LogCapture log;
    for (int i = 0; i < 5; ++i)
        QCOMPARE(library.playlist(target), QByteArray());
    QVERIFY(log.contains(QStringLiteral("ERROR: PLAYLIST no movie with name %1").arg(name)));
    // Not counted: tag "a" still gets the short playlist on its first four requests.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(library.playlist(QStringLiteral("/Film/stream.m3u8?tag=a")), kShortPlaylist);
}

void TstHls::playlistAfterCompletingScan()
{
    // Guards against serving the patched playlist before the next scan, or
    // the unpatched one after it.
    Library library;
    writeFile(library.fixture.root() + QStringLiteral("/Fresh/stream.m3u8"), kFinished);
    library.fixture.restart();
    QCOMPARE(library.playlist(QStringLiteral("/Fresh/stream.m3u8")), kFinished);
    QVERIFY(RawClient::get(library.fixture.port(), QStringLiteral("/secure?command=movies")).contains("\"complete\""));
    QByteArray patched = kFinished;
    patched.replace(patched.lastIndexOf("#EXTINF:10,"), 11, "#EXTINF:130,");
    QCOMPARE(library.playlist(QStringLiteral("/Fresh/stream.m3u8")), patched);
}

void TstHls::playlistFollowsDisk()
{
    // Guards against a player of a running transcode that reloads the
    // playlist and gets the same text until something rescans the catalogue.
    Library library;
    for (int i = 0; i < 4; ++i)
        QCOMPARE(library.playlist(QStringLiteral("/Film/stream.m3u8")), kShortPlaylist);
    QCOMPARE(library.playlist(QStringLiteral("/Film/stream.m3u8")), kInProgress);
    const QByteArray grown = kInProgress + "#EXTINF:10,\nstream-003.ts\n";
    QVERIFY(writeFile(library.fixture.root() + QStringLiteral("/Film/stream.m3u8"), grown));
    QCOMPARE(library.playlist(QStringLiteral("/Film/stream.m3u8")), grown);
}

void TstHls::shortPlaylistNamesOnlyFinished_data()
{
    QTest::addColumn<QByteArray>("playlist");  // VLC's playlist at the request; null for none
    QTest::addColumn<QStringList>("others");   // other files in the folder
    QTest::addColumn<QByteArray>("later");     // VLC's playlist 300 ms after the request; null for none
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("waits");

    const QStringList params { QStringLiteral("params.txt") };
    QTest::addRow("first segment listed") << kInProgress << params << QByteArray() << kShortPlaylist << false;
    QTest::addRow("listed while the answer waits") << QByteArray() << params << kShortPlaylist << kShortPlaylist << true;
    QTest::addRow("nothing listed for the whole wait") << kShortHead << params << QByteArray() << kShortHead << true;
    QTest::addRow("no playlist for the whole wait") << QByteArray() << params << QByteArray() << kShortHead << true;
    QTest::addRow("failed before its first segment")
        << QByteArray() << params + QStringList { QStringLiteral("failed.txt") } << QByteArray() << kShortHead << false;
    QTest::addRow("folder not made by create") << QByteArray() << QStringList() << QByteArray() << kShortHead << false;
    QTest::addRow("other segment names") << kShortHead + "#EXTINF:10,\nother-001.ts\n" << params << QByteArray() << kShortHead
                                         << false;
}

void TstHls::shortPlaylistNamesOnlyFinished()
{
    // Guards against a short playlist that names a segment VLC has not
    // finished (players skip it, or take it empty), and against an empty
    // playlist at the start of a transcode, on which players give up: the
    // answer waits, within its bound, for the first segment.
    QFETCH(QByteArray, playlist);
    QFETCH(QStringList, others);
    QFETCH(QByteArray, later);
    QFETCH(QByteArray, expected);
    QFETCH(bool, waits);
    Library library;
    ServerSettings settings = library.fixture.settings();
    settings.iPlaylistMaxWaitMs = later.isNull() ? 1000 : 10000;
    library.fixture.restart(settings);
    const QString sFolder = library.fixture.root() + QStringLiteral("/New");
    QVERIFY(QDir().mkpath(sFolder));
    for (const QString &sName : std::as_const(others))
        QVERIFY(writeFile(sFolder + QLatin1Char('/') + sName, "{}"));
    if (!playlist.isNull())
        QVERIFY(writeFile(sFolder + QStringLiteral("/stream.m3u8"), playlist));
    if (!later.isNull())
        QTimer::singleShot(300, [&] { writeFile(sFolder + QStringLiteral("/stream.m3u8"), later); });
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(library.playlist(QStringLiteral("/New/stream.m3u8")), expected);
    QCOMPARE(log.contains(QStringLiteral("INFO : PLAYLIST waits for the first segment of New")), waits);
    if (!later.isNull())
        QVERIFY(clock.elapsed() >= 300 && clock.elapsed() < 5000);
    else if (waits)
        QVERIFY(clock.elapsed() >= 1000);
}

void TstHls::waitEndsWithService()
{
    // Guards against a waiting answer that reaches into the catalogue after
    // the service stopped and released it.
    Library library;
    QVERIFY(writeFile(library.fixture.root() + QStringLiteral("/New/params.txt"), "{}"));
    QTimer::singleShot(300, [&] { library.fixture.server->stopServer(); });
    QCOMPARE(library.playlist(QStringLiteral("/New/stream.m3u8")), QByteArray());
}

void TstHls::waitEndsWithClient()
{
    // Guards against a waiting answer that outlives its client, or writes
    // to a connection that is gone.
    Library library;
    QVERIFY(writeFile(library.fixture.root() + QStringLiteral("/New/params.txt"), "{}"));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, library.fixture.port());
    QVERIFY(client.waitForConnected(5000));
    client.write("GET /New/stream.m3u8 HTTP/1.1\r\n\r\n");
    QTRY_COMPARE(library.fixture.server->findChildren<PlaylistWait *>().size(), 1);
    client.abort();
    QTRY_VERIFY(library.fixture.server->findChildren<PlaylistWait *>().isEmpty());
    QCOMPARE(library.playlist(QStringLiteral("/Film/stream.m3u8")), kShortPlaylist);
}

void TstHls::segmentServed_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("size");
    QTest::addRow("segment") << QStringLiteral("Film/stream-001.ts") << QStringLiteral("/Film/stream-001.ts") << qint64(188 * 100);
    QTest::addRow("5 MB segment, decoded name")
        << QStringLiteral("My Film/stream-002.ts") << QStringLiteral("/My%20Film/stream-002.ts") << qint64(5 * 1000 * 1000 + 7);
    QTest::addRow("empty file") << QStringLiteral("Film/stream-003.ts") << QStringLiteral("/Film/stream-003.ts") << qint64(0);
    QTest::addRow("any file with .ts") << QStringLiteral("Film/notes.tsv") << QStringLiteral("/Film/notes.tsv") << qint64(3);
    QTest::addRow("folder that no transcode writes") << QStringLiteral("Clips/stream-007.ts") << QStringLiteral("/Clips/stream-007.ts")
                                                     << qint64(188 * 3);
}

void TstHls::segmentServed()
{
    // Guards against a segment that reaches the client altered, cut short,
    // with a wrong header, or without the connection being closed after it.
    QFETCH(QString, file);
    QFETCH(QString, target);
    QFETCH(qint64, size);
    ServerFixture fixture;
    const QByteArray content = randomBytes(size);
    QVERIFY(writeFile(fixture.root() + QLatin1Char('/') + file, content));
    // Film's playlist lists its segments (VLC finished them); My Film is
    // complete.
    QVERIFY(writeFile(fixture.root() + QStringLiteral("/Film/stream.m3u8"), kFinished));
    QVERIFY(writeFile(fixture.root() + QStringLiteral("/My Film/complete.txt"), QByteArray()));
    LogCapture log;

    const RawClient::Result result = RawClient::exchange(fixture.port(), "GET " + target.toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n", 60000);
    QVERIFY(result.closed);
    QCOMPARE(RawClient::headerWithoutDate(result.data), segmentHeader(size));
    const qsizetype iHeaderEnd = result.data.indexOf("\r\n\r\n") + 4;
    QCOMPARE(result.data.size() - iHeaderEnd, size);
    QVERIFY(result.data.mid(iHeaderEnd) == content);
    QTRY_VERIFY(log.contains(QStringLiteral("DEBUG: HTTP respond TS %1 %2 Bytes").arg(target).arg(size)));
}

void TstHls::segmentRefused_data()
{
    QTest::addColumn<QString>("target");
    QTest::addRow("folder") << QStringLiteral("/Film/folder.ts");
    QTest::addRow("dots") << QStringLiteral("/Film/../../x.ts");
    QTest::addRow("encoded dots") << QStringLiteral("/Film/%2E%2E/%2e%2e/x.ts");
    QTest::addRow("encoded slashes") << QStringLiteral("/Film/..%2F..%2Fx.ts");
    QTest::addRow("root-prefix sibling") << QStringLiteral("/../root-sibling/x.ts");
    QTest::addRow("root itself") << QStringLiteral("/Film/x.ts/../..");
}

void TstHls::segmentRefused()
{
    // Guards against serving a file outside the root folder, or sending any
    // byte at all when no segment opens.
    QFETCH(QString, target);
    ServerFixture fixture;
    // A root folder one level down, with readable ".ts" files around it.
    QTemporaryDir outer;
    const QString sRoot = outer.path() + QStringLiteral("/root");
    QVERIFY(writeFile(sRoot + QStringLiteral("/Film/stream-001.ts"), "segment"));
    QVERIFY(writeFile(sRoot + QStringLiteral("/Film/stream.m3u8"), kShortPlaylist));
    QVERIFY(QDir().mkpath(sRoot + QStringLiteral("/Film/folder.ts")));
    QVERIFY(writeFile(outer.path() + QStringLiteral("/x.ts"), "outside"));
    QVERIFY(writeFile(outer.path() + QStringLiteral("/root-sibling/x.ts"), "sibling"));
    QSettings().setValue(QStringLiteral("root"), sRoot);
    fixture.restart();
    QCOMPARE(RawClient::get(fixture.port(), QStringLiteral("/Film/stream-001.ts")).right(7), QByteArray("segment"));

    LogCapture log;
    const RawClient::Result result = RawClient::exchange(fixture.port(), "GET " + target.toLatin1() + " HTTP/1.1\r\n\r\n");
    QVERIFY(result.closed);
    QCOMPARE(result.data, QByteArray());
    QVERIFY(log.contains(QStringLiteral("ERROR: HTTP opening file %1%2").arg(sRoot, QUrl::fromPercentEncoding(target.toLatin1()))));
}

void TstHls::segmentMissing_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("logLine"); // %1 is the root folder
    const QString sMissing = QStringLiteral("ERROR: HTTP opening file %1");
    const QString sUnfinished = QStringLiteral("INFO : HTTP segment not finished %1");
    QTest::addRow("missing segment") << QStringLiteral("/Film/stream-009.ts") << sMissing + "/Film/stream-009.ts";
    QTest::addRow("query part") << QStringLiteral("/Film/stream-001.ts?x=1") << sMissing + "/Film/stream-001.ts?x=1";
    QTest::addRow("missing in the root folder") << QStringLiteral("/x.ts") << sMissing + "/x.ts";
    QTest::addRow("missing movie") << QStringLiteral("/Nothing/stream-001.ts") << sMissing + "/Nothing/stream-001.ts";
    QTest::addRow("not listed yet") << QStringLiteral("/Film/stream-003.ts") << sUnfinished + "/Film/stream-003.ts";
    QTest::addRow("no playlist yet") << QStringLiteral("/Fresh/stream-001.ts") << sUnfinished + "/Fresh/stream-001.ts";
    QTest::addRow("finished playlist, not listed") << QStringLiteral("/Ended/stream-002.ts") << sUnfinished + "/Ended/stream-002.ts";
}

void TstHls::segmentMissing()
{
    // Guards against a player that gets nothing, or an empty or partial
    // segment, for a segment that is not there or that VLC is still
    // writing: it must get a real 404 with a length of 0, so that it tries
    // again.
    QFETCH(QString, target);
    QFETCH(QString, logLine);
    Library library;
    const QString sRoot = library.fixture.root();
    // VLC creates a segment's file empty and lists it once it is complete.
    QVERIFY(writeFile(sRoot + QStringLiteral("/Film/stream-003.ts"), QByteArray()));
    QVERIFY(writeFile(sRoot + QStringLiteral("/Fresh/params.txt"), "{}"));
    QVERIFY(writeFile(sRoot + QStringLiteral("/Fresh/stream-001.ts"), randomBytes(188)));
    QVERIFY(writeFile(sRoot + QStringLiteral("/Ended/stream.m3u8"), kShortPlaylist + "#EXT-X-ENDLIST\n"));
    QVERIFY(writeFile(sRoot + QStringLiteral("/Ended/stream-002.ts"), randomBytes(188)));
    LogCapture log;

    const RawClient::Result result = RawClient::exchange(library.fixture.port(), "GET " + target.toLatin1() + " HTTP/1.1\r\n\r\n");
    QVERIFY(result.closed);
    QCOMPARE(RawClient::headerWithoutDate(result.data), RawClient::missingHeader());
    QVERIFY(result.data.endsWith("\r\n\r\n"));
    QCOMPARE(RawClient::body(result.data), QByteArray());
    QVERIFY2(log.contains(logLine.arg(sRoot)), qPrintable(log.text()));

    // Once VLC lists it, the same segment is served.
    if (target == QLatin1String("/Film/stream-003.ts")) {
        QVERIFY(writeFile(sRoot + QStringLiteral("/Film/stream-003.ts"), "segment"));
        QVERIFY(writeFile(sRoot + QStringLiteral("/Film/stream.m3u8"), kFinished));
        QCOMPARE(RawClient::body(RawClient::get(library.fixture.port(), target)), QByteArray("segment"));
    }
}

void TstHls::slowClientDoesNotStallOthers()
{
    // Guards against one slow segment download blocking the event loop (and
    // every other client), or piling the whole file up in memory.
    Library library;
    const QByteArray content = randomBytes(16 * 1024 * 1024);
    QScopedPointer<QTcpSocket> pSlow(startSlowDownload(library.fixture.port(), library.fixture.root(), content,
                                                       "GET /Film/stream-002.ts HTTP/1.1\r\n\r\n"));
    QVERIFY(pSlow);

    const RawClient::Result movies = RawClient::exchange(library.fixture.port(), "GET /secure?command=movies HTTP/1.1\r\n\r\n");
    QVERIFY(movies.closed);
    QVERIFY(RawClient::body(movies.data).startsWith("{\"movies\": [ \n"));
    QVERIFY(RawClient::body(movies.data).endsWith("\n] } \n"));
    QVERIFY(RawClient::body(movies.data).contains("\"name\": \"Film\""));

    // The slow client has only part of the segment, and the server holds no
    // more than its bound of it in memory.
    QVERIFY(pSlow->state() == QAbstractSocket::ConnectedState);
    QVERIFY(pSlow->bytesAvailable() < content.size());
    QList<HttpConnection *> sending = library.fixture.server->findChildren<HttpConnection *>();
    sending.removeIf([](const HttpConnection *pConnection) {
        return pConnection->state() != HttpConnection::State::Sending;
    });
    QCOMPARE(sending.size(), 1);
    QVERIFY(sending.first()->bufferedBytes() <= HttpConnection::ChunkBytes);

    const QString sError = segmentAnswerError(drain(pSlow.data()), content);
    QVERIFY2(sError.isEmpty(), qPrintable(sError));
}

void TstHls::clientLeavesMidSegment()
{
    // Guards against a file held open (and a sender kept alive) after its
    // client has gone away mid-segment.
    Library library;
    const QString sFile = library.fixture.root() + QStringLiteral("/Film/stream-002.ts");
    QScopedPointer<QTcpSocket> pSlow(startSlowDownload(library.fixture.port(), library.fixture.root(),
                                                       randomBytes(16 * 1024 * 1024), "GET /Film/stream-002.ts HTTP/1.1\r\n\r\n"));
    QVERIFY(pSlow);
    QCOMPARE(ProcessUsage::openCount(sFile), 1);

    pSlow->abort();
    QTRY_COMPARE(ProcessUsage::openCount(sFile), 0);
    QTRY_VERIFY(library.fixture.server->findChildren<HttpConnection *>().isEmpty());
    // The server goes on serving.
    QVERIFY(RawClient::get(library.fixture.port(), QStringLiteral("/secure?command=movies")).endsWith("\n] } \n"));
}

void TstHls::nothingInterleavedOnSegmentConnection()
{
    // Guards against a second request line on a connection that is still
    // receiving a segment starting a second answer in the middle of it.
    Library library;
    const QByteArray content = randomBytes(8 * 1024 * 1024);
    QScopedPointer<QTcpSocket> pSlow(startSlowDownload(library.fixture.port(), library.fixture.root(), content,
                                                       "GET /Film/stream-002.ts HTTP/1.1\r\n"));
    QVERIFY(pSlow);
    pSlow->write("GET /Film/stream-001.ts HTTP/1.1\r\n");
    QTRY_COMPARE(pSlow->bytesToWrite(), qint64(0));
    pSlow->write("GET /Done/stream.m3u8 HTTP/1.1\r\n");

    const QString sError = segmentAnswerError(drain(pSlow.data()), content);
    QVERIFY2(sError.isEmpty(), qPrintable(sError));
}

void TstHls::clientSendingMeanwhileGetsEveryByte_data()
{
    QTest::addColumn<bool>("zeroCopy");
    QTest::addRow("sent by the kernel") << true;
    QTest::addRow("copied") << false;
}

void TstHls::clientSendingMeanwhileGetsEveryByte()
{
    // Guards against the end of a segment being lost to a reset when the
    // server ends a connection whose client is still sending.
    QFETCH(bool, zeroCopy);
    Library library;
    ServerSettings settings = library.fixture.settings();
    settings.http.bZeroCopy = zeroCopy;
    library.fixture.restart(settings);
    const QByteArray content = randomBytes(8 * 1024 * 1024);
    QVERIFY(writeFile(library.fixture.root() + QStringLiteral("/Film/stream-002.ts"), content));

    QTcpSocket client;
    QByteArray received;
    const QByteArray junk(16 * 1024, 'x');
    QEventLoop loop;
    const auto keepSending = [&] {
        while (client.state() == QAbstractSocket::ConnectedState && client.bytesToWrite() < 4 * junk.size())
            client.write(junk);
    };
    connect(&client, &QTcpSocket::connected, &loop, [&] {
        client.write("GET /Film/stream-002.ts HTTP/1.1\r\n\r\n");
        keepSending();
    });
    connect(&client, &QTcpSocket::bytesWritten, &loop, keepSending);
    connect(&client, &QTcpSocket::readyRead, &loop, [&] { received += client.readAll(); });
    connect(&client, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    connect(&client, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    client.connectToHost(QHostAddress::LocalHost, library.fixture.port());
    loop.exec();
    received += client.readAll();

    const QString sError = segmentAnswerError(received, content);
    QVERIFY2(sError.isEmpty(), qPrintable(sError + QStringLiteral(" (%1)").arg(client.errorString())));
}

void TstHls::segmentFileChangesWhileSent_data()
{
    QTest::addColumn<bool>("zeroCopy");
    QTest::addColumn<qint64>("newSize"); // the file's size once the client has part of it
    QTest::addRow("grows, sent by the kernel") << true << qint64(9 * 1024 * 1024);
    QTest::addRow("grows, copied") << false << qint64(9 * 1024 * 1024);
    QTest::addRow("shrinks, sent by the kernel") << true << qint64(1024 * 1024);
    QTest::addRow("shrinks, copied") << false << qint64(1024 * 1024);
}

void TstHls::segmentFileChangesWhileSent()
{
    // Guards the Content-Length as the size at open time, both when the
    // kernel sends the file and when it is copied: a segment that grows
    // meanwhile is sent up to that size, one that shrinks ends early with
    // the close, and the log counts the bytes sent.
    QFETCH(bool, zeroCopy);
    QFETCH(qint64, newSize);
    Library library;
    ServerSettings settings = library.fixture.settings();
    settings.http.bZeroCopy = zeroCopy;
    library.fixture.restart(settings);
    LogCapture log;
    const QByteArray content = randomBytes(8 * 1024 * 1024);
    QScopedPointer<QTcpSocket> pSlow(startSlowDownload(library.fixture.port(), library.fixture.root(), content,
                                                       "GET /Film/stream-002.ts HTTP/1.1\r\n\r\n"));
    QVERIFY(pSlow);
    QFile file(library.fixture.root() + QStringLiteral("/Film/stream-002.ts"));
    QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(newSize));
    file.close();

    const QByteArray received = drain(pSlow.data());
    QCOMPARE(RawClient::headerWithoutDate(received), segmentHeader(content.size()));
    const QByteArray body = RawClient::body(received);
    const qsizetype iKept = qsizetype(qMin<qint64>(newSize, content.size()));
    QVERIFY(body.size() >= iKept);
    QVERIFY(body.left(iKept) == content.left(iKept));
    // Bytes past a new end that were in the kernel's buffers when the file
    // shrank still arrive before the early close.
    QCOMPARE(body.size() == content.size(), newSize >= content.size());
    QTRY_VERIFY(log.contains(QStringLiteral("DEBUG: HTTP respond TS /Film/stream-002.ts %1 Bytes").arg(body.size())));
}

void TstHls::tagTableForgetsLeastRecentlyUsed()
{
    // Guards the bound of the tag table: the tag asked for least recently
    // gives way, a tag in use keeps its count, and tags longer than the
    // limit share one count.
    PlaylistTags tags;
    for (int i = 0; i < 4; ++i)
        QCOMPARE(tags.count(QStringLiteral("phone")), i);
    for (int i = 0; i < 2 * PlaylistTags::MaxEntries; ++i) {
        tags.count(QString::number(i));
        if (i % 1000 == 0)
            QVERIFY(tags.count(QStringLiteral("phone")) > 3);
    }
    QVERIFY(tags.count(QStringLiteral("phone")) > 3);
    QCOMPARE(tags.count(QStringLiteral("0")), 0);

    const QString sLongest(PlaylistTags::MaxTagLength, QLatin1Char('a'));
    QCOMPARE(tags.count(sLongest), 0);
    QCOMPARE(tags.count(sLongest + QLatin1Char('b')), 0);
    QCOMPARE(tags.count(sLongest + QLatin1Char('c')), 1);
}

REELBEAM_TEST_MAIN(TstHls)
#include "tst_hls.moc"
