#include "logcapture.h"
#include "rawclient.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "testuser.h"
#include "toolrun.h"

#include "library/moviefiles.h"
#include "library/subtitletracks.h"
#include "media/picturesservice.h"
#include "media/postercache.h"
#include "transcode/subtitlejobs.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

#include <sched.h>
#include <sys/mount.h>

namespace {

constexpr int kShortSeconds = 6;
constexpr int kLongSeconds = 180;
constexpr int kMovieTimeoutMs = 240000;

const QString kLandlockLine = QStringLiteral("INFO : ENCODER Landlock is not available: transcodes run unconfined");

// The movie of this name as GET /api/movies lists it; empty when it is not
// listed.
QJsonObject listedMovie(quint16 iPort, const QString &sName)
{
    const QByteArray answer = RawClient::body(RawClient::get(iPort, QStringLiteral("/api/movies"), 60000));
    const QJsonArray movies = QJsonDocument::fromJson(answer).object().value(QStringLiteral("movies")).toArray();
    for (const QJsonValue &movie : movies) {
        if (movie.toObject().value(QStringLiteral("name")).toString() == sName)
            return movie.toObject();
    }
    return {};
}

// POST /api/movies as the web player sends it; the new movie's name, or
// empty when it was refused.
QString createMovie(quint16 iPort, const QString &sFile, const QString &sPreset)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("file"), sFile}, {QStringLiteral("preset"), sPreset}})
                                .toJson(QJsonDocument::Compact);
    const RawClient::Result result = RawClient::exchange(
        iPort,
        "POST /api/movies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body,
        60000);
    if (RawClient::headerLines(result.data).value(0) != "HTTP/1.1 201 Created") {
        qWarning("create: %s", result.data.constData());
        return QString();
    }
    return QJsonDocument::fromJson(RawClient::body(result.data)).object().value(QStringLiteral("name")).toString();
}

// The folder's segment files and their sizes.
QMap<QString, qint64> segmentSizes(const QString &sFolder)
{
    QMap<QString, qint64> sizes;
    const QFileInfoList files = QDir(sFolder).entryInfoList({QStringLiteral("stream-*.ts")}, QDir::Files);
    for (const QFileInfo &file : files)
        sizes.insert(file.fileName(), file.size());
    return sizes;
}

// Fills the file's disk up to its last byte with it.
bool fillDisk(const QString &sFile)
{
    QFile filler(sFile);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    for (const qsizetype iChunk : {qsizetype(64 * 1024), qsizetype(1)}) {
        const QByteArray chunk(iChunk, 'x');
        while (filler.write(chunk) == chunk.size()) {
        }
    }
    return filler.error() == QFileDevice::WriteError || filler.error() == QFileDevice::ResourceError;
}

} // namespace

// What comes from outside the service and goes wrong: Landlock missing from
// the kernel, a disk that fills while a movie's pictures and subtitle files
// are written, an input removed or cut short during its transcode. Each
// gets a log line that says what happened and a state the user
// understands, and nothing half made is left or served.
class TestFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // First: the line is logged once per process.
    void withoutLandlockTranscodesRunUnconfined();
    void fullDiskLeavesNoHalfFile_data();
    void fullDiskLeavesNoHalfFile();
    void inputChangedDuringTranscode_data();
    void inputChangedDuringTranscode();

private:
    // Makes sFile (a clip of iSeconds at the size given) with ffmpeg.
    static bool makeClip(const QString &sFile, int iSeconds, const QString &sSize);
    // Starts a run of writer into sFolder (see fullDiskLeavesNoHalfFile);
    // the caller waits for what it makes or logs.
    void startWriter(const QString &sWriter, const QString &sFolder);

    QTemporaryDir m_videos;
    QString m_sShortClip;
    QString m_sSidecar;
    QString m_sDisk;
    bool m_bMounted = false;
    std::unique_ptr<PicturesService> m_pPictures;
    std::unique_ptr<PosterCache> m_pPosters;
    std::unique_ptr<QTemporaryDir> m_pPosterFolder;
    std::unique_ptr<SubtitleJobs> m_pSubtitles;
};

bool TestFaults::makeClip(const QString &sFile, int iSeconds, const QString &sSize)
{
    const QString sDuration = QString::number(iSeconds);
    return ToolRun::run(QStringLiteral("ffmpeg"),
                        {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc=size=" + sSize + ":rate=25:duration=" + sDuration, "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=" + sDuration, "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac",
                         "-shortest", sFile});
}

void TestFaults::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(QStringLiteral("ffmpeg")), QStringLiteral("ffmpeg"));
    QVERIFY(m_videos.isValid());
    m_sShortClip = m_videos.filePath(QStringLiteral("short clip.mp4"));
    QVERIFY(makeClip(m_sShortClip, kShortSeconds, QStringLiteral("320x240")));
    m_sSidecar = m_videos.filePath(QStringLiteral("short clip.en.srt"));
    QVERIFY(TestFiles::write(m_sSidecar, "1\n00:00:01,000 --> 00:00:03,000\nHello\n\n2\n00:00:04,000 --> 00:00:05,000\nBye\n"));
}

void TestFaults::cleanupTestCase()
{
    m_pSubtitles.reset();
    m_pPosters.reset();
    m_pPictures.reset();
    if (m_bMounted)
        ::umount2(QFile::encodeName(m_sDisk).constData(), MNT_DETACH);
}

void TestFaults::withoutLandlockTranscodesRunUnconfined()
{
    // Guards that a kernel without Landlock costs no transcode: it is said once, and every movie is made unconfined.
    ServerFixture fixture;
    ServerSettings settings = fixture.settings();
    settings.transcode.iLandlockAbi = 0;
    LogCapture log;
    fixture.restart(settings);
    QStringList names;
    for (const QString &sName : {QStringLiteral("first.mp4"), QStringLiteral("second.mp4")}) {
        const QString sFile = m_videos.filePath(sName);
        QVERIFY(QFile::copy(m_sShortClip, sFile));
        names << createMovie(fixture.port(), sFile, QStringLiteral("phone"));
        QVERIFY(!names.last().isEmpty());
    }
    for (const QString &sName : std::as_const(names)) {
        QTRY_COMPARE_WITH_TIMEOUT(listedMovie(fixture.port(), sName).value(QStringLiteral("state")).toString(),
                                  QStringLiteral("complete"), kMovieTimeoutMs);
        QCOMPARE(segmentSizes(fixture.root() + QLatin1Char('/') + sName).size(), kShortSeconds / 2);
    }
    QCOMPARE(log.lines().count(kLandlockLine), 1);
}

void TestFaults::startWriter(const QString &sWriter, const QString &sFolder)
{
    if (sWriter == QLatin1String("pictures")) {
        m_pPictures = std::make_unique<PicturesService>();
        m_pPictures->make(m_sShortClip, sFolder, kShortSeconds);
    } else if (sWriter == QLatin1String("poster")) {
        m_pPosterFolder = std::make_unique<QTemporaryDir>();
        m_pPosters = std::make_unique<PosterCache>(m_pPosterFolder->path());
        m_pPosters->make(m_sShortClip, MovieFiles::path(sFolder, MovieFiles::Poster));
    } else {
        SubtitleTracks::Track track;
        track.sLanguage = QStringLiteral("en");
        track.sSource = SubtitleTracks::SidecarSource;
        track.sFile = m_sSidecar;
        m_pSubtitles = std::make_unique<SubtitleJobs>(sFolder, TranscodeSettings());
        m_pSubtitles->plan(m_sShortClip, {track});
        m_pSubtitles->start();
    }
}

void TestFaults::fullDiskLeavesNoHalfFile_data()
{
    QTest::addColumn<QString>("writer");
    // What a run makes once the disk has room again.
    QTest::addColumn<QStringList>("files");
    // The start of each line that a full disk gives.
    QTest::addColumn<QStringList>("logged");
    const QString sPictures = QStringLiteral("ERROR: PICTURES could not write the %1, none is left: ");
    // A web movie's pictures, made on the pictures' pool.
    QTest::addRow("poster and thumbnails") << "pictures" << QStringList({"poster.jpg", "thumbs-0.jpg", "thumbs.vtt"})
                                           << QStringList({sPictures.arg("poster"), sPictures.arg("thumbnails")});
    // A movie's missing poster, made when the player asks for it.
    QTest::addRow("poster on request") << "poster" << QStringList({"poster.jpg"}) << QStringList({sPictures.arg("poster")});
    // A subtitle track's WebVTT file, made beside the encoder.
    QTest::addRow("subtitle file") << "subtitles" << QStringList({"subs-0.vtt"})
                                   << QStringList({"ERROR: ENCODER could not make subs-0.vtt in "});
}

void TestFaults::fullDiskLeavesNoHalfFile()
{
    // Guards that a disk that fills while a movie's pictures or subtitle files are written leaves each file whole or
    // not at all, says which and why, and that a later run, with room again, makes them.
    QFETCH(QString, writer);
    QFETCH(QStringList, files);
    QFETCH(QStringList, logged);
    REQUIRE_COMPONENT(TestUser::isRoot(), QStringLiteral("root, for a small tmpfs of the test's own"));
    if (!m_bMounted) {
        QCOMPARE(::unshare(CLONE_NEWNS), 0);
        QCOMPARE(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        m_sDisk = m_videos.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(m_sDisk));
        QCOMPARE(::mount("tmpfs", QFile::encodeName(m_sDisk).constData(), "tmpfs", 0, "size=1m,mode=0755"), 0);
        m_bMounted = true;
    }
    const QString sFolder = m_sDisk + QLatin1Char('/') + writer;
    QVERIFY(QDir().mkpath(sFolder));
    const QString sFiller = m_sDisk + QStringLiteral("/filler");
    QVERIFY(fillDisk(sFiller));
    LogCapture log;

    startWriter(writer, sFolder);
    for (const QString &sLine : std::as_const(logged)) {
        QTRY_VERIFY2_WITH_TIMEOUT(log.lines().filter(sLine).size() == 1, qPrintable(log.text()), 60000);
        const QString sFound = log.lines().filter(sLine).first();
        QVERIFY2(sFound.contains(QLatin1String("No space left on device"))
                     || sFound.contains(QLatin1String("the disk is full")),
                 qPrintable(sFound));
    }
    if (m_pSubtitles)
        QTRY_VERIFY_WITH_TIMEOUT(m_pSubtitles->isDone(), 60000);
    // Nothing of any file: neither under its name nor under a temporary one.
    for (const QString &sFile : QDir(sFolder).entryList(QDir::Files | QDir::Hidden)) {
        for (const QString &sName : std::as_const(files))
            QVERIFY2(!sFile.startsWith(sName), qPrintable(sFile));
    }

    // With room again, a later run makes them all, whole.
    QVERIFY(QFile::remove(sFiller));
    log.clear();
    m_pSubtitles.reset();
    m_pPosters.reset();
    m_pPictures.reset();
    startWriter(writer, sFolder);
    for (const QString &sName : std::as_const(files)) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(MovieFiles::path(sFolder, sName)).size() > 0, 60000);
    }
    if (m_pSubtitles) {
        QTRY_VERIFY_WITH_TIMEOUT(m_pSubtitles->isDone(), 60000);
        QVERIFY(TestFiles::read(MovieFiles::path(sFolder, files.first())).startsWith("WEBVTT"));
    }
    QVERIFY(log.lines().filter(QStringLiteral("ERROR")).isEmpty());
    m_pSubtitles.reset();
    m_pPosters.reset();
    m_pPictures.reset();
}

void TestFaults::inputChangedDuringTranscode_data()
{
    // The transcode's side of these rows (the failure and its text) belongs
    // to SeekableTranscode: they hold once it stops a movie whose input has
    // gone or changed. The input is long enough (kLongSeconds) that its
    // transcode is still running when the input goes.
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("failure");
    QTest::addRow("input removed") << true << QStringLiteral("The input file was removed");
    QTest::addRow("input truncated to a third") << false << QStringLiteral("The input file changed during the transcode");
}

void TestFaults::inputChangedDuringTranscode()
{
    // Guards that a web movie whose input is removed or cut short while it is made ends "failed", saying so, and
    // keeps the segments it made whole; never a "complete" movie with empty segments.
    QFETCH(bool, removed);
    QFETCH(QString, failure);
    ServerFixture fixture;
    const QString sFile = m_videos.filePath(removed ? QStringLiteral("removed.mp4") : QStringLiteral("truncated.mp4"));
    QVERIFY(makeClip(sFile, kLongSeconds, QStringLiteral("1280x720")));
    const QString sName = createMovie(fixture.port(), sFile, QStringLiteral("480p"));
    QVERIFY(!sName.isEmpty());
    const QString sFolder = fixture.root() + QLatin1Char('/') + sName;
    QTRY_VERIFY_WITH_TIMEOUT(segmentSizes(sFolder).size() >= 2, kMovieTimeoutMs);

    if (removed) {
        QVERIFY(QFile::remove(sFile));
    } else {
        QFile input(sFile);
        QVERIFY(input.resize(input.size() / 3));
    }
    QTRY_VERIFY_WITH_TIMEOUT(listedMovie(fixture.port(), sName).value(QStringLiteral("state")).toString()
                                 != QLatin1String("transcoding"),
                             kMovieTimeoutMs);
    const QJsonObject movie = listedMovie(fixture.port(), sName);
    QCOMPARE(movie.value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
    QCOMPARE(movie.value(QStringLiteral("failure")).toString(), failure);
    const QMap<QString, qint64> sizes = segmentSizes(sFolder);
    QVERIFY(!sizes.isEmpty());
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
        QVERIFY2(it.value() > 0, qPrintable(it.key()));
}

REELBEAM_TEST_MAIN(TestFaults)
#include "tst_faults.moc"
