#include "phone/createanswer.h"
#include "transcode/transcodesettings.h"
#include "browserrun.h"
#include "core/settings.h"
#include "library/moviefolder.h"
#include "library/transcodestate.h"
#include "rawclient.h"
#include "serverfixture.h"
#include "service/mediaserver.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "transcode/transcodequeue.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

namespace {

// The smallest chain that a create accepts: segments and their playlist in
// the movie folder.
const QString kChain = QStringLiteral(":sout=#std{access=livehttp{index=\"##dest##/stream.m3u8\","
                                      "index-url=stream-###.ts},mux=ts,dst=\"##dest##/stream-###.ts\"}");

const QByteArray kStarted = "{\"result\":\"encoding started\"}";
const QByteArray kNotRegular = "{\"errorMessage\":\"Not a regular file\"}";
const QByteArray kNotVideo = "{\"errorMessage\":\"Not a video file\"}";
const QByteArray kQueueFull = "{\"errorMessage\":\"Too many movies are waiting\"}";

const QByteArray kFinished = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n"
                             "#EXTINF:10,\nstream-001.ts\n#EXT-X-ENDLIST\n";

// A name that runs its handler wherever a browser takes it for markup.
const QString kMarkup = QStringLiteral("<img src=x onerror=window.ran=1>");

QString phoneCreate(const QString &sFile)
{
    return "/secure?command=create&file=" + QString::fromLatin1(QUrl::toPercentEncoding(sFile))
        + "&sout=" + QString::fromLatin1(QUrl::toPercentEncoding(kChain));
}

RawClient::Result apiCreate(quint16 iPort, const QString &sFile)
{
    const QByteArray body = QJsonDocument(QJsonObject{{"file", sFile}, {"preset", "phone"}}).toJson(QJsonDocument::Compact);
    return RawClient::exchange(iPort, "POST /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                      "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

QByteArray statusLine(const QByteArray &response)
{
    return response.left(response.indexOf("\r\n"));
}

// The folders directly in the root.
QStringList movieFolders(const QString &sRoot)
{
    return QDir(sRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

QByteArray randomBytes(qsizetype iSize)
{
    QByteArray bytes(iSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < iSize; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

} // namespace

// The server against what a peer or a web page hands it as a create's
// input, a storm of creates, a transcode that stalls, movie folders that
// the owner linked into the root or whose link broke, and names made to be
// read as markup. VLC is a stand-in here: these are the server's own
// decisions, made before or around VLC.
class TestInputs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void createInputs_data();
    void createInputs();
    void queueStorm();
    void noProgress();
    void linkedMovie_data();
    void linkedMovie();
    void deleteBrokenLink_data();
    void deleteBrokenLink();
    void markupNames();

private:
    void setStandIn(const QByteArray &body);
    QString input(const QString &sName) const { return m_inputs.filePath(sName); }

    QTemporaryDir m_bin;
    QTemporaryDir m_inputs;
    QLocalServer m_socket;
};

void TestInputs::initTestCase()
{
    QVERIFY(m_bin.isValid() && m_inputs.isValid());
    qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + qgetenv("PATH"));
    setStandIn("exec sleep 600\n");
    QSettings().setValue(SettingsKey::MaxTranscodes, 8);

    // A real video, as create probes what it is given, and a file with a
    // video's name that holds none.
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=1",
                            "-c:v", "mpeg4", input("clip.avi")});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    QVERIFY(TestFiles::write(input("notes.avi"), "movie"));
    QVERIFY(TestFiles::write(input("pic.png"), QByteArray::fromHex("89504e470d0a1a0a") + "picture"));
    QCOMPARE(::mkfifo(QFile::encodeName(input("fifo.mp4")).constData(), 0600), 0);
    QVERIFY(QFile::link("/dev/zero", input("zero.mp4")));
    QVERIFY(QFile::link("/proc/self/status", input("status.mp4")));
    QVERIFY(QFile::link("/proc/self/fd/0", input("stdin.mp4")));
    QVERIFY(QDir().mkpath(input("folder.mp4")));
    m_socket.setSocketOptions(QLocalServer::UserAccessOption);
    QVERIFY(m_socket.listen(input("socket.mp4")));
}

void TestInputs::cleanup()
{
    setStandIn("exec sleep 600\n");
    QSettings().setValue(SettingsKey::MaxTranscodes, 8);
    QSettings().remove(SettingsKey::MaxQueued);
}

void TestInputs::setStandIn(const QByteArray &body)
{
    const QString sPath = m_bin.filePath("vlc");
    QVERIFY(TestFiles::write(sPath, "#!/bin/bash\n" + body));
    QVERIFY(QFile::setPermissions(sPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestInputs::createInputs_data()
{
    QTest::addColumn<QString>("file"); // %1 is the folder of the test's inputs
    QTest::addColumn<QByteArray>("phone");
    QTest::addColumn<QByteArray>("apiStatus");
    QTest::addColumn<QByteArray>("apiBody");
    const QByteArray bad = "HTTP/1.1 400 Bad Request";
    QTest::addRow("/dev/zero") << "/dev/zero" << kNotRegular << bad << kNotVideo;
    QTest::addRow("link to /dev/zero") << "%1/zero.mp4" << kNotRegular << bad << kNotRegular;
    QTest::addRow("FIFO") << "%1/fifo.mp4" << kNotRegular << bad << kNotRegular;
    QTest::addRow("socket") << "%1/socket.mp4" << kNotRegular << bad << kNotRegular;
    QTest::addRow("/proc/self/fd/0") << "/proc/self/fd/0" << kNotRegular << bad << kNotVideo;
    QTest::addRow("link to /proc/self/fd/0") << "%1/stdin.mp4" << kNotRegular << bad << kNotRegular;
    QTest::addRow("link to /proc/self/status") << "%1/status.mp4" << kNotRegular << bad << kNotRegular;
    QTest::addRow("folder") << "%1/folder.mp4" << kNotRegular << bad << kNotRegular;
    // Phones name what they like; the page offers only video endings.
    QTest::addRow("picture") << "%1/pic.png" << kStarted << bad << kNotVideo;
    // The page's create probes the file, as /api/media does: no folder.
    QTest::addRow("no picture in it") << "%1/notes.avi" << kStarted
                                      << QByteArray("HTTP/1.1 415 Unsupported Media Type") << kNotVideo;
    QTest::addRow("video") << "%1/clip.avi" << kStarted << QByteArray("HTTP/1.1 201 Created")
                           << QByteArray("{\"name\":\"clip\",\"playlist\":\"/clip/stream.m3u8\",\"result\":\"encoding started\",\"stream\":\"/api/movies/clip/stream.m3u8\"}");
}

void TestInputs::createInputs()
{
    // Guards against an endless input (a device, a FIFO, a socket, a file of /proc) pinning a transcode slot,
    // and against /api/ turning any readable file, such as a picture, into a movie.
    QFETCH(QString, file);
    QFETCH(QByteArray, phone);
    QFETCH(QByteArray, apiStatus);
    QFETCH(QByteArray, apiBody);
    file.replace(QLatin1String("%1"), m_inputs.path());
    const bool bStarts = phone == kStarted;
    const QString sName = QFileInfo(file).completeBaseName();

    ServerFixture fixture;
    QCOMPARE(RawClient::body(RawClient::get(fixture.port(), phoneCreate(file))), phone);
    QCOMPARE(movieFolders(fixture.root()), bStarts ? QStringList{sName} : QStringList());
    if (bStarts)
        fixture.server->creator()->stopTranscode(fixture.root() + "/" + sName);
    QVERIFY(!bStarts || QDir(fixture.root() + "/" + sName).removeRecursively());

    const RawClient::Result api = apiCreate(fixture.port(), file);
    QCOMPARE(statusLine(api.data), apiStatus);
    QCOMPARE(RawClient::body(api.data), apiBody);
    QCOMPARE(movieFolders(fixture.root()), apiStatus.contains("201") ? QStringList{sName} : QStringList());
}

void TestInputs::queueStorm()
{
    // Guards against an unbounded queue: creates beyond maxQueued are refused on both routes, and leave no folder.
    QSettings().setValue(SettingsKey::MaxTranscodes, 1);
    QSettings().setValue(SettingsKey::MaxQueued, 2);
    ServerFixture fixture;
    QList<QByteArray> answers;
    for (int i = 0; i < 6; ++i)
        answers << RawClient::body(RawClient::get(fixture.port(), phoneCreate(input("clip.avi"))));
    QCOMPARE(answers, (QList<QByteArray>{kStarted, kStarted, kStarted, kQueueFull, kQueueFull, kQueueFull}));

    const RawClient::Result api = apiCreate(fixture.port(), input("clip.avi"));
    QVERIFY2(statusLine(api.data).startsWith("HTTP/1.1 503 "), api.data.constData());
    QCOMPARE(RawClient::body(api.data), kQueueFull);
    QCOMPARE(movieFolders(fixture.root()), (QStringList{"clip", "clip_1", "clip_2"}));
    QCOMPARE(fixture.server->creator()->queuedFolders(), (QStringList{fixture.root() + "/clip_1", fixture.root() + "/clip_2"}));

    // Once a waiting movie is deleted, there is room for one more.
    QCOMPARE(RawClient::body(RawClient::get(fixture.port(), "/secure?command=delete&name=clip_2")), QByteArray());
    QCOMPARE(RawClient::body(RawClient::get(fixture.port(), phoneCreate(input("clip.avi")))), kStarted);
    QCOMPARE(RawClient::body(RawClient::get(fixture.port(), phoneCreate(input("clip.avi")))), kQueueFull);
}

void TestInputs::noProgress()
{
    // Guards against a transcode that hangs holding its slot for ever: once its output stops growing for the
    // limit it is stopped and recorded as failed, "no progress"; while it grows it runs on.
    setStandIn("folder=$(printf '%s' \"$5\" | sed -n 's/.*dst=\"\\([^\"]*\\)\\/stream-###.ts\".*/\\1/p')\n"
               "for i in 1 2 3 4 5 6 7 8 9 10 11 12; do printf x >> \"$folder/stream-001.ts\"; sleep 0.2; done\nexec sleep 600\n");
    QTemporaryDir root;
    // The limit is five times the pause between two writes of the stand-in,
    // and half the time it keeps writing.
    TranscodeSettings settings = TranscodeSettings::fromSettings();
    settings.sRootFolder = root.path();
    settings.iNoProgressMs = 1200;
    TranscodeQueue creator(settings);
    QCOMPARE(CreateAnswer::phoneBody(creator.create({{"file", input("clip.avi")}, {"sout", kChain}})),
             QString::fromLatin1(kStarted));
    const QString sFolder = root.path() + "/clip";
    QTRY_COMPARE_WITH_TIMEOUT(TranscodeState::failure(sFolder), TranscodeQueue::NoProgressReason, 30000);
    // It was stopped only after it had stopped writing.
    QCOMPARE(TestFiles::read(sFolder + "/stream-001.ts"), QByteArray(12, 'x'));
    QCOMPARE(TranscodeSettings::DefaultNoProgressMs, 60000);
}

void TestInputs::linkedMovie_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("answer"); // a file of the linked movie, "refused" or "missing"
    QTest::addRow("playlist") << "/Film/stream.m3u8" << "stream.m3u8";
    QTest::addRow("segment") << "/Film/stream-001.ts" << "stream-001.ts";
    QTest::addRow("segment of a linked movie in progress") << "/Running/stream-001.ts" << "stream-001.ts";
    QTest::addRow("unfinished segment of a linked movie") << "/Running/stream-002.ts" << "missing";
    QTest::addRow("missing segment") << "/Film/stream-009.ts" << "missing";
    QTest::addRow("link inside the movie that leads out") << "/Film/escape.ts" << "refused";
    QTest::addRow("dots through the link") << "/Film/../outside.ts" << "refused";
    QTest::addRow("dots into the link's folder") << "/Film/../Film/stream-001.ts" << "refused";
    QTest::addRow("link to a file in the root") << "/Loose.ts" << "refused";
}

void TestInputs::linkedMovie()
{
    // Guards that a movie folder the owner linked into the root plays, while nothing beside it or reached
    // through a link inside it is served.
    QFETCH(QString, target);
    QFETCH(QString, answer);
    QTemporaryDir elsewhere;
    const QString sFilm = elsewhere.path() + "/films/Film";
    const QString sRunning = elsewhere.path() + "/films/Running";
    const QByteArray segment = randomBytes(188 * 50);
    QVERIFY(TestFiles::write(sFilm + "/stream.m3u8", kFinished));
    QVERIFY(TestFiles::write(sFilm + "/complete.txt", ""));
    QVERIFY(TestFiles::write(sFilm + "/stream-001.ts", segment));
    QVERIFY(TestFiles::write(elsewhere.path() + "/films/outside.ts", "outside"));
    QVERIFY(QFile::link(elsewhere.path() + "/films/outside.ts", sFilm + "/escape.ts"));
    // A transcode in progress: VLC lists a segment once it is finished.
    QVERIFY(TestFiles::write(sRunning + "/params.txt", "{}"));
    QVERIFY(TestFiles::write(sRunning + "/stream.m3u8", "#EXTM3U\n#EXTINF:10,\nstream-001.ts\n"));
    QVERIFY(TestFiles::write(sRunning + "/stream-001.ts", segment));
    QVERIFY(TestFiles::write(sRunning + "/stream-002.ts", "half"));

    ServerFixture fixture;
    QVERIFY(QFile::link(sFilm, fixture.root() + "/Film"));
    QVERIFY(QFile::link(sRunning, fixture.root() + "/Running"));
    QVERIFY(QFile::link(elsewhere.path() + "/films/outside.ts", fixture.root() + "/Loose.ts"));

    const RawClient::Result result = RawClient::exchange(fixture.port(), "GET " + target.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY(result.closed);
    if (answer == QLatin1String("refused")) {
        QCOMPARE(result.data, QByteArray());
    } else if (answer == QLatin1String("missing")) {
        QCOMPARE(RawClient::headerWithoutDate(result.data), RawClient::missingHeader());
    } else {
        QCOMPARE(statusLine(result.data), QByteArray("HTTP/1.1 200 Ok"));
        const QString sFolder = target.startsWith("/Film") ? sFilm : sRunning;
        QCOMPARE(RawClient::body(result.data), TestFiles::read(sFolder + "/" + answer));
    }
}

void TestInputs::deleteBrokenLink_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addRow("phone") << QByteArray("GET /secure?command=delete&name=Gone HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                           << QByteArray();
    QTest::addRow("api") << QByteArray("DELETE /api/movies/Gone HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n\r\n")
                         << QByteArray("{\"name\":\"Gone\",\"result\":\"deleted\"}");
}

void TestInputs::deleteBrokenLink()
{
    // Guards against a delete that answers for a movie whose link broke and leaves the link behind.
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    ServerFixture fixture;
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(elsewhere.path() + "/moved-away", fixture.root() + "/Gone"));
    QVERIFY(QFileInfo(fixture.root() + "/Gone").isSymLink());
    QCOMPARE(RawClient::body(RawClient::exchange(fixture.port(), request).data), answer);
    QVERIFY(!QFileInfo(fixture.root() + "/Gone").isSymLink());
    QVERIFY(QDir(fixture.root()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty());
}

void TestInputs::markupNames()
{
    // Guards against a name holding markup that runs as script in the server's origin when a phone route's
    // answer is opened in a browser: the bodies hold \u003c... and parse to the same names.
    const QString sFile = kMarkup + ".mp4";
    QVERIFY(TestFiles::write(input("videos/" + sFile), "movie"));
    ServerFixture fixture;
    QVERIFY(QDir().mkpath(fixture.root() + "/" + kMarkup));
    QVERIFY(MovieFolder::writeParams(fixture.root() + "/" + kMarkup,
                                     {{"file", input("videos/" + sFile)}, {"sout", "#std{dst=\"a&b\"}"}}));
    const QString sBrowse = "/secure?command=browse&dir=" + QString::fromLatin1(QUrl::toPercentEncoding(input("videos")));
    const QString sMovies = QStringLiteral("/secure?command=movies");

    const QByteArray browse = RawClient::body(RawClient::get(fixture.port(), sBrowse));
    const QByteArray movies = RawClient::body(RawClient::get(fixture.port(), sMovies));
    for (const QByteArray &body : {browse, movies}) {
        QVERIFY2(body.contains("\\u003cimg src=x onerror=window.ran=1\\u003e"), body.constData());
        QVERIFY2(!body.contains('<') && !body.contains('>') && !body.contains('&'), body.constData());
    }
    QJsonParseError error;
    const QJsonDocument browsed = QJsonDocument::fromJson(browse, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(browsed.object().value("files").toArray().at(0).toObject().value("name").toString(), sFile);
    const QJsonDocument listed = QJsonDocument::fromJson(movies, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, movies.constData());
    const QJsonObject movie = listed.object().value("movies").toArray().at(0).toObject();
    QCOMPARE(movie.value("name").toString(), kMarkup);
    QCOMPARE(movie.value("params").toObject().value("file").toString(), input("videos/" + sFile));
    QCOMPARE(movie.value("params").toObject().value("sout").toString(), QStringLiteral("#std{dst=\"a&b\"}"));

    const QString sMissing = BrowserRun::missingParts();
    REQUIRE_COMPONENT(sMissing.isEmpty(), sMissing);
    const QString sBase = QStringLiteral("http://127.0.0.1:%1").arg(fixture.port());
    // The server runs in this process: the event loop turns while the browser reads.
    const BrowserRun::Result run = BrowserRun::run("tests/inputs/markup.mjs", {sBase + sBrowse, sBase + sMovies}, 120000);
    const QByteArray &output = run.output;
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    const QJsonArray pages = run.json.value("pages").toArray();
    QCOMPARE(pages.size(), 2);
    for (const QJsonValue &value : pages) {
        const QJsonObject page = value.toObject();
        QVERIFY2(!page.value("ran").toBool(), output.constData());
        QCOMPARE(page.value("images").toInt(), 0);
        // The browser shows the escaped text, as the page's author never meant markup.
        QVERIFY2(page.value("text").toString().contains("\\u003cimg"), output.constData());
    }
}

REELBEAM_TEST_MAIN(TestInputs)
#include "tst_inputs.moc"
