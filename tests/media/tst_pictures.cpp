#include "library/moviefiles.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "toolrun.h"
#include "transcode/transcodequeue.h"
#include "media/framegrabber.h"
#include "media/moviepictures.h"
#include "media/picturesservice.h"
#include "media/postercache.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two hours of a small test picture with a key frame every 10 s.
constexpr int kLongSeconds = 7200;
constexpr int kLongFrameRate = 10;
constexpr int kLongGop = 100;

bool ffmpeg(const QStringList &arguments)
{
    return ToolRun::run(QStringLiteral("ffmpeg"), QStringList {"-nostdin", "-v", "error", "-y"} + arguments);
}

// A clip of lavfi's moving test picture.
bool makeClip(const QString &sPath, const QString &sSize, double dSeconds, const QStringList &extra = {})
{
    return ffmpeg(QStringList {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1:rate=10").arg(sSize), "-t",
                               QString::number(dSeconds), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                               "yuv420p"}
                  + extra + QStringList {sPath});
}

QStringList entries(const QString &sFolder)
{
    return QDir(sFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cueTimes_data();
    void cueTimes();
    void thumbnailsTrack_data();
    void thumbnailsTrack();
    void sheetIndex_data();
    void sheetIndex();
    void longInputPosterAndThumbnails();
    void thumbnailsEndWhenAsked_data();
    void thumbnailsEndWhenAsked();
    void moviePicturesEndWithTheService();
    void picturesCancelledByFolder();
    void posterKeepsDisplayAspect_data();
    void posterKeepsDisplayAspect();
    void hostileInputsLeaveNothing_data();
    void hostileInputsLeaveNothing();
    void cacheKeyFollowsPathSizeAndTime();
    void cacheCoalesces();
    void cacheRunsAtMostParallel();
    void cacheEvictsOldest_data();
    void cacheEvictsOldest();
    void cacheRemembersFailures();
    void cacheDeletedWhileMaking();

private:
    QTemporaryDir m_inputs;
    QString m_sLong;
    QString m_sClip;
    QString m_sText;
};

void TestPictures::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    QVERIFY(m_inputs.isValid());
    // The long input: one minute encoded, then repeated by copy, so that two
    // hours take about a second to make.
    QElapsedTimer timer;
    timer.start();
    const QString sMinute = m_inputs.filePath("minute.mp4");
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=160x90:rate=%1").arg(kLongFrameRate), "-t",
                    "60", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "40", "-g", QString::number(kLongGop),
                    "-pix_fmt", "yuv420p", sMinute}));
    m_sLong = m_inputs.filePath("long.mp4");
    QVERIFY(ffmpeg({"-stream_loop", QString::number(kLongSeconds / 60 - 1), "-i", sMinute, "-c", "copy", m_sLong}));
    qInfo("a %d s input made in %lld ms (%lld bytes)", kLongSeconds, timer.elapsed(), QFileInfo(m_sLong).size());
    m_sClip = m_inputs.filePath("clip.mp4");
    QVERIFY(makeClip(m_sClip, "320x180", 3));
    m_sText = m_inputs.filePath("notes.mkv");
    QVERIFY(TestFiles::write(m_sText, QByteArray("not a video at all\n").repeated(100)));
}

void TestPictures::cueTimes_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::addRow("zero") << 0.0 << "00:00:00.000";
    QTest::addRow("milliseconds") << 1.0005 << "00:00:01.001";
    QTest::addRow("minutes") << 754.25 << "00:12:34.250";
    QTest::addRow("two hours") << 7200.0 << "02:00:00.000";
    QTest::addRow("a hundred hours") << 360000.0 << "100:00:00.000";
    QTest::addRow("negative") << -3.0 << "00:00:00.000";
}

void TestPictures::cueTimes()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(MoviePictures::cueTime(seconds), text);
}

void TestPictures::thumbnailsTrack_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("tiles");
    QTest::addColumn<QByteArray>("track");
    QTest::addRow("one short tile") << 4.5 << 1
                                    << QByteArray("WEBVTT\n\n00:00:00.000 --> 00:00:04.500\nthumbs-0.jpg#xywh=0,0,160,90\n");
    QTest::addRow("last cue ends with the movie")
        << 25.0 << 3
        << QByteArray("WEBVTT\n\n"
                      "00:00:00.000 --> 00:00:10.000\nthumbs-0.jpg#xywh=0,0,160,90\n\n"
                      "00:00:10.000 --> 00:00:20.000\nthumbs-0.jpg#xywh=160,0,160,90\n\n"
                      "00:00:20.000 --> 00:00:25.000\nthumbs-0.jpg#xywh=320,0,160,90\n");
}

void TestPictures::thumbnailsTrack()
{
    // Guards the track's bytes: the player reads the times and the tiles' places from them.
    QFETCH(double, duration);
    QFETCH(int, tiles);
    QFETCH(QByteArray, track);
    QCOMPARE(MoviePictures::thumbnailsTrack(duration, tiles, 160, 90), track);
}

void TestPictures::sheetIndex_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addRow("first") << "thumbs-0.jpg" << 0;
    QTest::addRow("later") << "thumbs-17.jpg" << 17;
    QTest::addRow("leading zero") << "thumbs-07.jpg" << -1;
    QTest::addRow("negative") << "thumbs--1.jpg" << -1;
    QTest::addRow("other ending") << "thumbs-1.png" << -1;
    QTest::addRow("path") << "../thumbs-1.jpg" << -1;
    QTest::addRow("trailing line feed") << "thumbs-1.jpg\n" << -1;
    QTest::addRow("huge") << "thumbs-99999999999.jpg" << -1;
    QTest::addRow("empty") << "" << -1;
    QCOMPARE(MovieFiles::thumbnailSheet(3), QStringLiteral("thumbs-3.jpg"));
    QCOMPARE(MovieFiles::thumbnailSheet(-1), QString());
}

void TestPictures::sheetIndex()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QCOMPARE(MovieFiles::thumbnailSheetIndex(name), index);
}

void TestPictures::longInputPosterAndThumbnails()
{
    // Guards against a poster or a sprite that reads a long file through: two hours, one key frame per tile.
    QTemporaryDir folder;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(MoviePictures::writePoster(m_sLong, MovieFiles::path(folder.path(), MovieFiles::Poster)));
    const qint64 iPosterMs = timer.elapsed();
    qInfo("poster of the %d s input: %lld ms", kLongSeconds, iPosterMs);
    QVERIFY2(iPosterMs < 10000, qPrintable(QString::number(iPosterMs)));
    const QImage poster(MovieFiles::path(folder.path(), MovieFiles::Poster));
    QCOMPARE(poster.size(), QSize(160, 90));

    timer.restart();
    FrameGrabber::Stats stats;
    QVERIFY(MoviePictures::writeThumbnails(m_sLong, folder.path(), kLongSeconds, &stats));
    const qint64 iThumbsMs = timer.elapsed();
    const int iTiles = kLongSeconds / MoviePictures::ThumbnailSeconds;
    const int iFrames = kLongSeconds * kLongFrameRate;
    qInfo("%d thumbnails: %lld ms, %d seeks, %d packets read and %d frames decoded of %d", iTiles, iThumbsMs,
          stats.iSeeks, stats.iPackets, stats.iDecoded, iFrames);
    QCOMPARE(stats.iSeeks, iTiles);
    QVERIFY(!stats.bExpired);
    // One frame per tile, where a second pass would decode every frame.
    QVERIFY2(stats.iDecoded <= iTiles * 2, qPrintable(QString::number(stats.iDecoded)));
    QVERIFY2(stats.iPackets <= iTiles * 4, qPrintable(QString::number(stats.iPackets)));

    QStringList expected {QStringLiteral("poster.jpg"), QStringLiteral("thumbs.vtt")};
    for (int i = 0; i < 8; ++i)
        expected << MovieFiles::thumbnailSheet(i);
    expected.sort();
    QCOMPARE(entries(folder.path()), expected);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(QImageReader(folder.filePath(MovieFiles::thumbnailSheet(i))).size(), QSize(1600, 900));
    QCOMPARE(QImageReader(folder.filePath(MovieFiles::thumbnailSheet(7))).size(), QSize(1600, 180));

    const QByteArray track = TestFiles::read(MovieFiles::path(folder.path(), MovieFiles::Thumbnails));
    QVERIFY(track.startsWith("WEBVTT\n\n00:00:00.000 --> 00:00:10.000\nthumbs-0.jpg#xywh=0,0,160,90\n\n"
                             "00:00:10.000 --> 00:00:20.000\nthumbs-0.jpg#xywh=160,0,160,90\n\n"));
    QVERIFY(track.endsWith("\n\n01:59:50.000 --> 02:00:00.000\nthumbs-7.jpg#xywh=1440,90,160,90\n"));
    QCOMPARE(track.count("-->"), iTiles);

    // The tiles are frames of their own times: the test picture moves.
    const QImage sheet(folder.filePath(MovieFiles::thumbnailSheet(0)));
    QVERIFY(sheet.copy(0, 0, 160, 90) != sheet.copy(160, 0, 160, 90));
}

void TestPictures::thumbnailsEndWhenAsked_data()
{
    QTest::addColumn<int>("frames");
    // Asked before each frame and once more before each sheet and the track.
    QTest::newRow("before the first frame") << 0;
    QTest::newRow("midway through the frames") << 300;
    QTest::newRow("after the last frame") << kLongSeconds / MoviePictures::ThumbnailSeconds;
}

void TestPictures::thumbnailsEndWhenAsked()
{
    // A movie deleted, or the service ending, while a long input's thumbnails
    // are made: the work stops at once and leaves nothing in the folder.
    QFETCH(int, frames);
    QTemporaryDir folder;
    int iAsked = 0;
    FrameGrabber::Stats stats;
    QVERIFY(!MoviePictures::writeThumbnails(m_sLong, folder.path(), kLongSeconds, &stats,
                                            [&iAsked, frames] { return iAsked++ < frames; }));
    QVERIFY(stats.iDecoded <= frames);
    QCOMPARE(entries(folder.path()), QStringList());
}

void TestPictures::moviePicturesEndWithTheService()
{
    // A web movie's pictures are made on a pool of their own once it is
    // planned; the service's end (the transcode queue's) ends them, and no
    // task is left to run past the application.
    QTemporaryDir root;
    TranscodeSettings settings;
    settings.sRootFolder = root.path();
    settings.iMinFreeMB = 1;
    auto pHandler = std::make_unique<TranscodeQueue>(settings);
    const CreateResult created = pHandler->createFromPreset(m_sLong, QStringLiteral("phone"));
    QVERIFY(created.isStarted());
    const QString sFolder = root.filePath(created.folderName());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(MovieFiles::path(sFolder, MovieFiles::Poster)), 30000);
    pHandler.reset();
    const QStringList atEnd = entries(sFolder);
    QTest::qWait(2000);
    QCOMPARE(entries(sFolder), atEnd);
}

void TestPictures::picturesCancelledByFolder()
{
    // Guards that a stopped or deleted movie ends its own pictures only: those waiting behind a long input's
    // end without a file, the long input's and the next movie's are made whole, and the folder's next come.
    QTemporaryDir first;
    QTemporaryDir second;
    QTemporaryDir third;
    PicturesService pictures;
    pictures.make(m_sLong, first.path(), kLongSeconds);
    pictures.make(m_sClip, second.path(), 3);
    pictures.make(m_sClip, third.path(), 3);
    // One movie at a time: the second waits behind the two hours' pictures.
    pictures.cancel(second.path());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(MovieFiles::path(third.path(), MovieFiles::Thumbnails)), 60000);
    QVERIFY(QFileInfo::exists(MovieFiles::path(first.path(), MovieFiles::Thumbnails)));
    QCOMPARE(entries(third.path()),
             (QStringList{QStringLiteral("poster.jpg"), QStringLiteral("thumbs-0.jpg"), QStringLiteral("thumbs.vtt")}));
    QCOMPARE(entries(second.path()), QStringList());

    pictures.make(m_sClip, second.path(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(MovieFiles::path(second.path(), MovieFiles::Thumbnails)), 30000);
    QCOMPARE(entries(second.path()), entries(third.path()));
}

void TestPictures::posterKeepsDisplayAspect_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QSize>("poster");
    QTest::addRow("landscape, scaled down") << "1280x720" << QStringList() << QSize(400, 225);
    QTest::addRow("portrait, never enlarged") << "90x160" << QStringList() << QSize(90, 160);
    QTest::addRow("anamorphic 4:3 pixels") << "240x180" << QStringList {"-vf", "setsar=4/3"} << QSize(320, 180);
    QTest::addRow("anamorphic narrow pixels") << "720x576" << QStringList {"-vf", "setsar=16/15"} << QSize(400, 300);
    QTest::addRow("tiny, one frame") << "16x8" << QStringList {"-frames:v", "1"} << QSize(16, 8);
}

void TestPictures::posterKeepsDisplayAspect()
{
    // Guards the poster's shape: stretched or squeezed posters come from pixels that are not square.
    QFETCH(QString, size);
    QFETCH(QStringList, extra);
    QFETCH(QSize, poster);
    const QString sInput = m_inputs.filePath(QStringLiteral("aspect-%1.mkv").arg(size));
    QVERIFY(makeClip(sInput, size, 2, extra));
    QTemporaryDir folder;
    const QString sPoster = MovieFiles::path(folder.path(), MovieFiles::Poster);
    QVERIFY(MoviePictures::writePoster(sInput, sPoster));
    QCOMPARE(QImageReader(sPoster).format(), QByteArray("jpeg"));
    QCOMPARE(QImage(sPoster).size(), poster);
    QCOMPARE(entries(folder.path()), QStringList {QStringLiteral("poster.jpg")});
}

void TestPictures::hostileInputsLeaveNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("missing") << "missing";
    QTest::addRow("folder named .mp4") << "folder";
    QTest::addRow("FIFO named .mp4") << "fifo";
    QTest::addRow("text named .mkv") << "text";
    QTest::addRow("audio only") << "audio";
    QTest::addRow("empty file") << "empty";
    QTest::addRow("truncated mp4") << "truncated";
    QTest::addRow("link to a FIFO") << "fifolink";
}

void TestPictures::hostileInputsLeaveNothing()
{
    // Guards against a poster request that blocks, or leaves a file, for what is not a readable video.
    QFETCH(QString, kind);
    QTemporaryDir inputs;
    QString sInput = inputs.filePath("input.mp4");
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(sInput));
    } else if (kind == "fifo" || kind == "fifolink") {
        const QString sFifo = inputs.filePath("fifo.mp4");
        QCOMPARE(::mkfifo(QFile::encodeName(sFifo).constData(), 0600), 0);
        if (kind == "fifo")
            sInput = sFifo;
        else
            QVERIFY(QFile::link(sFifo, sInput));
    } else if (kind == "text") {
        sInput = m_sText;
    } else if (kind == "audio") {
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac", sInput}));
    } else if (kind == "empty") {
        QVERIFY(TestFiles::write(sInput, QByteArray()));
    } else if (kind == "truncated") {
        const QByteArray whole = TestFiles::read(m_sClip);
        QVERIFY(TestFiles::write(sInput, whole.left(whole.size() / 2)));
    }

    QTemporaryDir folder;
    // Run aside, so that a call that blocks fails the test instead of hanging it.
    QFuture<bool> poster = QtConcurrent::run([&]() {
        return MoviePictures::writePoster(sInput, MovieFiles::path(folder.path(), MovieFiles::Poster))
            || MoviePictures::writeThumbnails(sInput, folder.path(), 30)
            || !FrameGrabber::frameAt(sInput, 0, 100).isNull();
    });
    QTRY_VERIFY_WITH_TIMEOUT(poster.isFinished(), 10000);
    QVERIFY(!poster.result());
    QCOMPARE(entries(folder.path()), QStringList());
}

void TestPictures::cacheKeyFollowsPathSizeAndTime()
{
    // Guards against a stale poster for a file that changed in place.
    QTemporaryDir cacheFolder;
    PosterCache cache(cacheFolder.path());
    QTemporaryDir inputs;
    const QString sInput = inputs.filePath("film.mkv");
    QVERIFY(TestFiles::write(sInput, "first"));
    const QString sKey = cache.posterPath(sInput);
    QVERIFY(sKey.startsWith(cacheFolder.path() + QLatin1Char('/')));
    QVERIFY(QFileInfo(sKey).fileName().contains(QRegularExpression("\\A[0-9a-f]{40}\\.jpg\\z")));
    QCOMPARE(cache.posterPath(inputs.path() + "/./film.mkv"), sKey);

    QFile file(sInput);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
    QVERIFY(file.setFileTime(modified.addMSecs(1), QFileDevice::FileModificationTime));
    const QString sTouched = cache.posterPath(sInput);
    QVERIFY(sTouched != sKey);
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    QCOMPARE(cache.posterPath(sInput), sKey);
    QVERIFY(file.seek(file.size()));
    QVERIFY(file.write("X") == 1);
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    QVERIFY(cache.posterPath(sInput) != sKey); // same time, another size

    QVERIFY(QFile::copy(sInput, inputs.filePath("other.mkv")));
    QVERIFY(cache.posterPath(inputs.filePath("other.mkv")) != cache.posterPath(sInput));
    QCOMPARE(cache.posterPath(inputs.filePath("missing.mkv")), QString());
    QCOMPARE(cache.posterPath(inputs.path()), QString());
    QVERIFY(PosterCache::defaultFolder().endsWith("/posters"));
    QVERIFY(PosterCache::defaultFolder().startsWith(TestEnvironment::home()));
}

void TestPictures::cacheCoalesces()
{
    // Guards against two jobs, and two answers, for one poster asked for twice.
    QTemporaryDir cacheFolder;
    PosterCache cache(cacheFolder.path(), nullptr, PosterCache::MaxFiles, PosterCache::MaxBytes, 1);
    QSignalSpy spy(&cache, &PosterCache::finished);
    const QString sFirst = cache.posterPath(m_sLong);
    const QString sSecond = cache.posterPath(m_sClip);
    cache.make(m_sLong, sFirst);
    QVERIFY(cache.isMaking(sFirst));
    cache.make(m_sLong, sFirst);
    cache.make(m_sClip, sSecond);
    // One worker: the second poster's answer comes after every answer for the first.
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty() && spy.last().at(0).toString() == sSecond, 20000);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0), (QVariantList {sFirst, true}));
    QCOMPARE(spy.at(1), (QVariantList {sSecond, true}));
    QVERIFY(!cache.isMaking(sFirst));
    QCOMPARE(QImage(sFirst).size(), QSize(160, 90));
    QCOMPARE(QImage(sSecond).size(), QSize(320, 180));
}

void TestPictures::cacheRunsAtMostParallel()
{
    // Guards the machine against a grid of posters decoded all at once.
    QTemporaryDir cacheFolder;
    QTemporaryDir folders;
    PosterCache cache(cacheFolder.path());
    QSignalSpy spy(&cache, &PosterCache::finished);
    const int iPosters = 8;
    for (int i = 0; i < iPosters; ++i)
        cache.make(i % 2 ? m_sLong : m_sClip, folders.filePath(QStringLiteral("movie%1/poster.jpg").arg(i)));
    for (int i = 0; i < iPosters; ++i)
        QVERIFY(QDir().mkpath(folders.filePath(QStringLiteral("movie%1").arg(i))));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), iPosters, 60000);
    qInfo("at most %d posters at once", cache.mostAtOnce());
    QVERIFY(cache.mostAtOnce() >= 1);
    QVERIFY(cache.mostAtOnce() <= PosterCache::Parallel);
    for (const QList<QVariant> &answer : qAsConst(spy))
        QVERIFY(answer.at(1).toBool());
    // Poster files of movie folders are no part of the cache.
    QCOMPARE(entries(cacheFolder.path()), QStringList());
}

void TestPictures::cacheEvictsOldest_data()
{
    QTest::addColumn<int>("maxFiles");
    QTest::addColumn<double>("maxPosters"); // the byte bound, in posters
    QTest::addColumn<int>("kept");
    QTest::addRow("by count") << 3 << 100.0 << 3;
    QTest::addRow("by bytes") << 100 << 2.5 << 2;
}

void TestPictures::cacheEvictsOldest()
{
    // Guards the user's cache folder against growing without bound.
    QFETCH(int, maxFiles);
    QFETCH(double, maxPosters);
    QFETCH(int, kept);
    QTemporaryDir inputs;
    QTemporaryDir cacheFolder;
    const QString sProbe = inputs.filePath("probe.jpg");
    QVERIFY(MoviePictures::writePoster(m_sClip, sProbe));
    const qint64 iPoster = QFileInfo(sProbe).size();
    PosterCache cache(cacheFolder.path(), nullptr, maxFiles, qint64(iPoster * maxPosters));
    QSignalSpy spy(&cache, &PosterCache::finished);
    QStringList outputs;
    for (int i = 0; i < 5; ++i) {
        const QString sInput = inputs.filePath(QStringLiteral("film%1.mp4").arg(i));
        QVERIFY(QFile::copy(m_sClip, sInput));
        outputs << cache.posterPath(sInput);
        cache.make(sInput, outputs.last());
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), i + 1, 20000);
        QVERIFY(spy.last().at(1).toBool());
        QTest::qWait(20); // a later modification time for the next one
    }
    QStringList expected;
    for (int i = 5 - kept; i < 5; ++i)
        expected << QFileInfo(outputs.at(i)).fileName();
    expected.sort();
    QCOMPARE(entries(cacheFolder.path()), expected);
}

void TestPictures::cacheRemembersFailures()
{
    // Guards against decoding a file that is not a video again each time Browse shows it.
    QTemporaryDir cacheFolder;
    QTemporaryDir movie;
    PosterCache cache(cacheFolder.path());
    QSignalSpy spy(&cache, &PosterCache::finished);
    const QString sOutput = cache.posterPath(m_sText);
    QVERIFY(!cache.hasFailed(sOutput));
    cache.make(m_sText, sOutput);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
    QCOMPARE(spy.at(0), (QVariantList {sOutput, false}));
    QVERIFY(cache.hasFailed(sOutput));
    QCOMPARE(entries(cacheFolder.path()), QStringList {QFileInfo(sOutput).fileName() + PosterCache::FailedSuffix});

    // Asked again: answered without a job.
    cache.make(m_sText, sOutput);
    QVERIFY(!cache.isMaking(sOutput));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
    QCOMPARE(spy.at(1), (QVariantList {sOutput, false}));
    // Remembered by the folder for the next start.
    QVERIFY(PosterCache(cacheFolder.path()).hasFailed(sOutput));

    // A movie folder's poster: remembered, and nothing written there.
    const QString sPoster = MovieFiles::path(movie.path(), MovieFiles::Poster);
    cache.make(m_sText, sPoster);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 20000);
    QCOMPARE(spy.at(2), (QVariantList {sPoster, false}));
    QVERIFY(cache.hasFailed(sPoster));
    QCOMPARE(entries(movie.path()), QStringList());
}

void TestPictures::cacheDeletedWhileMaking()
{
    // Guards the service's stop against a worker that reports to a deleted cache.
    QTemporaryDir cacheFolder;
    QTemporaryDir inputs;
    auto *pCache = new PosterCache(cacheFolder.path());
    for (int i = 0; i < 12; ++i) {
        const QString sInput = inputs.filePath(QStringLiteral("film%1.mp4").arg(i));
        // Another name of the same file: a key of its own.
        QCOMPARE(::link(QFile::encodeName(i % 2 ? m_sLong : m_sClip).constData(),
                        QFile::encodeName(sInput).constData()),
                 0);
        pCache->make(sInput, pCache->posterPath(sInput));
    }
    QTRY_VERIFY_WITH_TIMEOUT(pCache->mostAtOnce() > 0, 10000);
    delete pCache;
    QCoreApplication::processEvents();
    QTest::qWait(50);
    // Whole posters only: no temporary file of a poster cut short.
    for (const QString &sName : entries(cacheFolder.path()))
        QVERIFY2(sName.endsWith(".jpg"), qPrintable(sName));
}

REELBEAM_TEST_MAIN(TestPictures)
#include "tst_pictures.moc"
