#include "answerprobe.h"
#include "api/deleteapiendpoint.h"
#include "api/movieroutes.h"
#include "api/moviesapiendpoint.h"
#include "api/positionapiendpoint.h"
#include "api/retryapiendpoint.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "http/pendinganswer.h"
#include "library/moviecatalogue.h"
#include "library/moviefiles.h"
#include "library/playbackposition.h"
#include "routedanswer.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "transcode/seekabletranscode.h"
#include "transcode/transcodequeue.h"
#include "transcode/transcodesettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

// A web movie's plan of six segments, 11.5 s in all.
const QByteArray kPlan = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                         "#EXT-X-PLAYLIST-TYPE:VOD\n"
                         "#EXTINF:2.000,\nstream-001.ts\n#EXTINF:2.000,\nstream-002.ts\n"
                         "#EXTINF:2.000,\nstream-003.ts\n#EXTINF:2.000,\nstream-004.ts\n"
                         "#EXTINF:2.000,\nstream-005.ts\n#EXTINF:1.500,\nstream-006.ts\n"
                         "#EXT-X-ENDLIST\n";
const QByteArray kSubtitles = R"([{"language":"en","name":"English","source":"stream","default":true,"forced":false}])";

HttpRequest request(const QString &sMethod, const QString &sTarget, const QByteArray &body = QByteArray())
{
    return HttpRequest(sMethod, sTarget, {{"host", "127.0.0.1"}, {"content-type", "application/json"}}, body);
}

QJsonObject entryOf(const QByteArray &listing, const QString &sName)
{
    for (const QJsonValue &movie : QJsonDocument::fromJson(listing).object().value("movies").toArray()) {
        if (movie["name"].toString() == sName)
            return movie.toObject();
    }
    return QJsonObject();
}

} // namespace

// The movie listing keeps what it read from each movie folder until the
// folder changes. Over a root with movies in every state that the disk
// gives (web movies complete, failed and half made, with positions,
// subtitles, thumbnails and a download; a VLC movie being made and one
// complete; an empty folder), the listing of a server that has listed it
// before is compared, after each change, with the listing of a fresh
// catalogue over the same root: a kept entry that went stale shows there.
class TestMovieListing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void changedBehindTheServersBack_data();
    void changedBehindTheServersBack();
    void changedByTheServer_data();
    void changedByTheServer();
    void queuePlaceFromTheQueue();

private:
    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    // The listing's body as the endpoint answers it now.
    QByteArray listed(MoviesApiEndpoint *pEndpoint);
    // What a server that never listed the root before lists.
    QByteArray listedFresh();

    QTemporaryDir m_dir;
    std::unique_ptr<TranscodeQueue> m_pCreator;
    std::unique_ptr<MovieCatalogue> m_pMovies;
    std::unique_ptr<MoviesApiEndpoint> m_pEndpoint;
};

void TestMovieListing::init()
{
    QVERIFY(m_dir.isValid());
    const QString sRoot = root();
    const auto write = [&](const QString &sMovie, const QString &sFile, const QByteArray &bytes) {
        return TestFiles::write(MovieFiles::path(sRoot + "/" + sMovie, sFile), bytes);
    };
    QVERIFY(TestFiles::write(m_dir.filePath("input.mp4"), "not really a video"));
    const QByteArray webParams = R"({ "file": ")" + m_dir.filePath("input.mp4").toUtf8() + R"(" ,  "preset": "720p" })";

    QVERIFY(write("Web done", MovieFiles::Params, webParams));
    QVERIFY(write("Web done", MovieFiles::WholePlaylist, kPlan));
    for (int i = 0; i < 6; ++i)
        QVERIFY(write("Web done", MovieFiles::segment(i), QByteArray(188 * (i + 1), 'G')));
    QVERIFY(write("Web done", MovieFiles::Complete, ""));
    QVERIFY(write("Web done", MovieFiles::Position, R"({"position":42.5,"watched":false})"));
    QVERIFY(write("Web done", MovieFiles::Subtitles, kSubtitles));
    QVERIFY(write("Web done", MovieFiles::Thumbnails, "WEBVTT\n"));
    QVERIFY(write("Web done", MovieFiles::Download, QByteArray(4096, 'M')));

    QVERIFY(write("Web failed", MovieFiles::Params, webParams));
    QVERIFY(write("Web failed", MovieFiles::WholePlaylist, kPlan));
    QVERIFY(write("Web failed", MovieFiles::segment(0), QByteArray(188, 'F')));
    QVERIFY(write("Web failed", MovieFiles::segment(1), QByteArray(188, 'F')));
    QVERIFY(write("Web failed", MovieFiles::Failed, "ffmpeg ended with an error"));
    QVERIFY(write("Web failed", MovieFiles::Position, R"({"position":3,"watched":true})"));

    QVERIFY(write("Web half", MovieFiles::Params, webParams));
    QVERIFY(write("Web half", MovieFiles::WholePlaylist, kPlan));
    QVERIFY(write("Web half", MovieFiles::segment(0), QByteArray(188, 'H')));
    QVERIFY(write("Web half", MovieFiles::segment(3), QByteArray(188, 'H')));

    QVERIFY(write("Vlc running", MovieFiles::Params, R"({ "file": "/videos/b.mp4" })"));
    QVERIFY(write("Vlc running", MovieFiles::Playlist, AnswerProbe::vlcPlaylist({"stream-001.ts"}, false)));
    QVERIFY(write("Vlc running", MovieFiles::segment(0), QByteArray(376, 'V')));

    QVERIFY(write("Vlc done", MovieFiles::Playlist, AnswerProbe::vlcPlaylist({"stream-001.ts", "stream-002.ts"}, true)));
    QVERIFY(write("Vlc done", MovieFiles::Complete, ""));
    QVERIFY(write("Vlc done", MovieFiles::segment(0), QByteArray(564, 'D')));
    QVERIFY(write("Vlc done", MovieFiles::segment(1), QByteArray(752, 'D')));
    QVERIFY(QDir().mkpath(sRoot + "/Empty"));

    TranscodeSettings transcode;
    transcode.sRootFolder = sRoot;
    transcode.iMinFreeMB = 0;
    m_pCreator = std::make_unique<TranscodeQueue>(transcode);
    m_pMovies = std::make_unique<MovieCatalogue>(sRoot);
    m_pEndpoint = std::make_unique<MoviesApiEndpoint>(m_pMovies.get(), m_pCreator.get());
}

void TestMovieListing::cleanup()
{
    m_pEndpoint.reset();
    m_pMovies.reset();
    // A retried movie's transcode ends with the queue.
    m_pCreator.reset();
    QVERIFY(QDir(root()).removeRecursively());
}

QByteArray TestMovieListing::listed(MoviesApiEndpoint *pEndpoint)
{
    const std::optional<HttpAnswer> answer = AnswerProbe::settled(this, pEndpoint->answer(request("GET", "/api/movies")));
    if (!answer || answer->status() != 200)
        return QByteArray("<no listing>");
    return answer->body();
}

QByteArray TestMovieListing::listedFresh()
{
    MovieCatalogue movies(root());
    // Scanned at once: nothing else runs between this listing and the one
    // it is compared with.
    movies.updateMovies();
    MoviesApiEndpoint endpoint(&movies, m_pCreator.get());
    return listed(&endpoint);
}

// Another process changes a movie folder (bash in the root): the very next
// listing shows it, as a fresh server's does.
void TestMovieListing::changedBehindTheServersBack_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("movie");
    // Without watches (a network file system, the limit of watches reached)
    // every folder is read at every listing.
    QTest::addColumn<bool>("watching");

    QTest::newRow("position rewritten in place") << R"(printf '{"position":7.25,"watched":true}' > "Web done/position.json")"
                                                 << "Web done" << true;
    QTest::newRow("position replaced by a rename")
        << R"(printf '{"position":9}' > "Web failed/p.new" && mv "Web failed/p.new" "Web failed/position.json")"
        << "Web failed" << true;
    QTest::newRow("position touched") << R"(touch -d '2020-02-02 10:00' "Web done/position.json")" << "Web done" << true;
    QTest::newRow("position removed") << R"(rm "Web done/position.json")" << "Web done" << true;
    QTest::newRow("first position") << R"(printf '{"position":1}' > "Vlc done/position.json")" << "Vlc done" << true;
    QTest::newRow("subtitles appear") << R"(printf '[{"language":"fr","name":"French"}]' > "Web half/subtitles.json")"
                                      << "Web half" << true;
    QTest::newRow("download made") << R"(head -c 9000 /dev/zero > "Vlc done/download.mp4")" << "Vlc done" << true;
    QTest::newRow("download removed") << R"(rm "Web done/download.mp4")" << "Web done" << true;
    QTest::newRow("thumbnails appear") << R"(printf 'WEBVTT\n' > "Web half/thumbs.vtt")" << "Web half" << true;
    QTest::newRow("segment made") << R"(head -c 188 /dev/zero > "Web half/stream-002.ts")" << "Web half" << true;
    QTest::newRow("duration probed") << R"(printf '20\n' > "Web half/duration.txt")" << "Web half" << true;
    QTest::newRow("failure recorded") << R"(printf 'stopped' > "Vlc running/failed.txt")" << "Vlc running" << true;
    QTest::newRow("failure forgotten") << R"(rm "Web failed/failed.txt")" << "Web failed" << true;
    QTest::newRow("playlist grows")
        << R"(printf '#EXTINF:10,\nstream-002.ts\n' >> "Vlc running/stream.m3u8" && head -c 188 /dev/zero > "Vlc running/stream-002.ts")"
        << "Vlc running" << true;
    QTest::newRow("preset rewritten") << R"(sed -i 's/720p/480p/' "Web half/params.txt")" << "Web half" << true;
    QTest::newRow("movie removed") << R"(rm -r "Web failed")" << "Web failed" << true;
    QTest::newRow("movie added") << R"(cp -r "Web done" "Web copy")" << "Web copy" << true;
    QTest::newRow("folder replaced") << R"(mv "Web done" "old" && cp -r "Web half" "Web done")" << "Web done" << true;
    QTest::newRow("position, no watches") << R"(printf '{"position":8}' > "Web done/position.json")" << "Web done" << false;
    QTest::newRow("download rewritten, no watches") << R"(head -c 5000 /dev/zero > "Web done/download.mp4")" << "Web done"
                                                    << false;
}

void TestMovieListing::changedBehindTheServersBack()
{
    QFETCH(QString, command);
    QFETCH(QString, movie);
    QFETCH(bool, watching);

    m_pMovies->setWatching(watching);
    // Records kept by their stamps alone, at once.
    if (!watching)
        m_pMovies->setSettleTime(0);
    const QByteArray before = listed(m_pEndpoint.get());
    // Written as QJsonDocument writes the whole listing, and the same as a
    // fresh server's.
    QCOMPARE(QJsonDocument::fromJson(before).toJson(QJsonDocument::Compact), before);
    QCOMPARE(before, listedFresh());
    // Kept between listings of an unchanged root.
    QCOMPARE(listed(m_pEndpoint.get()), before);

    QProcess bash;
    bash.setWorkingDirectory(root());
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    QVERIFY(bash.waitForFinished(10000));
    QCOMPARE(bash.exitCode(), 0);

    const QByteArray after = listed(m_pEndpoint.get());
    QVERIFY2(entryOf(after, movie) != entryOf(before, movie), qPrintable(movie));
    QCOMPARE(after, listedFresh());
    QCOMPARE(QJsonDocument::fromJson(after).toJson(QJsonDocument::Compact), after);
}

// The server changes a movie itself: the very next listing shows it.
void TestMovieListing::changedByTheServer_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("movie");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QJsonValue>("value");

    QTest::newRow("position saved") << "PUT" << "/api/movies/Web%20done/position" << QByteArray(R"({"position":12.5})")
                                    << "Web done" << "position" << QJsonValue(12.5);
    QTest::newRow("watched to the end") << "PUT" << "/api/movies/Web%20half/position" << QByteArray(R"({"position":11.4})")
                                        << "Web half" << "watched" << QJsonValue(true);
    // Made by the queue from now on: its state comes from the transcode.
    QTest::newRow("retried") << "POST" << "/api/movies/Web%20failed/retry" << QByteArray("{}") << "Web failed" << "state"
                             << QJsonValue("transcoding");
    QTest::newRow("deleted") << "DELETE" << "/api/movies/Web%20half" << QByteArray() << "Web half" << "name"
                             << QJsonValue(QJsonValue::Undefined);
}

void TestMovieListing::changedByTheServer()
{
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(QByteArray, body);
    QFETCH(QString, movie);
    QFETCH(QString, field);
    QFETCH(QJsonValue, value);

    const QByteArray before = listed(m_pEndpoint.get());
    QVERIFY(entryOf(before, movie).value(field) != value);

    PositionApiEndpoint position(root(), m_pCreator.get());
    RetryApiEndpoint retry(root(), m_pCreator.get());
    DeleteApiEndpoint remove(root(), m_pCreator.get());
    HttpAnswer answer = HttpAnswer::standard(500, QByteArray(), QByteArray());
    if (target.endsWith("/position"))
        answer = routedAnswer(&position, {MovieRoutes::Position}, request(method, target, body));
    else if (target.endsWith("/retry"))
        answer = routedAnswer(&retry, {MovieRoutes::Retry}, request(method, target, body));
    else
        answer = routedAnswer(&remove, {MovieRoutes::Movie}, request(method, target, body));
    const std::optional<HttpAnswer> done = AnswerProbe::settled(this, answer);
    QVERIFY(done);
    QVERIFY2(done->status() < 300, done->body().constData());

    const QByteArray after = listed(m_pEndpoint.get());
    QCOMPARE(entryOf(after, movie).value(field), value);
    QCOMPARE(after, listedFresh());

    // A retried movie's transcode of an input that is no video ends: its
    // state comes from its folder again, as for a fresh server.
    const QString sFolder = root() + "/" + movie;
    QTRY_VERIFY_WITH_TIMEOUT(!m_pCreator->seekable(sFolder), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(listed(m_pEndpoint.get()), listedFresh(), 5000);
}

// A queued movie's place changes when a movie ahead of it leaves the queue,
// with nothing changed in its own folder: the listing takes it from the
// queue. Three failed web movies of a real video are made again, one at a
// time: one is being made, two wait; the first waiting one is deleted.
void TestMovieListing::queuePlaceFromTheQueue()
{
    const bool bFfmpeg = !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
    REQUIRE_COMPONENT(bFfmpeg, "ffmpeg");
    const QString sClip = m_dir.filePath(QStringLiteral("clip.mp4"));
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=60",
                            "-c:v", "libx264", "-preset", "ultrafast", sClip});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    const QStringList names{QStringLiteral("Made"), QStringLiteral("Waiting 1"), QStringLiteral("Waiting 2")};
    for (const QString &sName : names) {
        QVERIFY(TestFiles::write(MovieFiles::path(root() + "/" + sName, MovieFiles::Params),
                                 R"({ "file": ")" + sClip.toUtf8() + R"(" ,  "preset": "720p" })"));
        QVERIFY(TestFiles::write(MovieFiles::path(root() + "/" + sName, MovieFiles::Failed), "stopped"));
    }
    TranscodeSettings settings = m_pCreator->settings();
    settings.iMaxTranscodes = 1;
    m_pCreator->setSettings(settings);
    QCOMPARE(entryOf(listed(m_pEndpoint.get()), "Waiting 2").value("state"), QJsonValue("failed"));

    RetryApiEndpoint retry(root(), m_pCreator.get());
    for (const QString &sName : names) {
        const HttpAnswer answer = routedAnswer(&retry, {MovieRoutes::Retry},
                                               request("POST", "/api/movies/" + QString(sName).replace(" ", "%20") + "/retry", "{}"));
        QVERIFY2(answer.status() < 300, answer.body().constData());
    }
    const QByteArray queued = listed(m_pEndpoint.get());
    QCOMPARE(entryOf(queued, "Waiting 2").value("queuePlace"), QJsonValue(2));
    QCOMPARE(queued, listedFresh());

    DeleteApiEndpoint remove(root(), m_pCreator.get());
    const std::optional<HttpAnswer> removed
        = AnswerProbe::settled(this, routedAnswer(&remove, {MovieRoutes::Movie}, request("DELETE", "/api/movies/Waiting%201")));
    QVERIFY(removed);
    QVERIFY2(removed->status() < 300, removed->body().constData());
    // Still being made: the deleted movie was the only change.
    QVERIFY(m_pCreator->seekable(root() + "/Made"));
    QCOMPARE(entryOf(listed(m_pEndpoint.get()), "Waiting 2").value("queuePlace"), QJsonValue(1));
    QCOMPARE(listed(m_pEndpoint.get()), listedFresh());
}

REELBEAM_TEST_MAIN(TestMovieListing)
#include "tst_movielisting.moc"
