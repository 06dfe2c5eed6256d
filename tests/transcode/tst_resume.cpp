#include "testenvironment.h"
#include "testfiles.h"

#include "library/moviefiles.h"
#include "library/moviefolder.h"
#include "library/transcodestate.h"
#include "transcode/seekabletranscode.h"
#include "transcode/transcodequeue.h"
#include "transcode/transcodesettings.h"

#include <QTemporaryDir>
#include <QtTest>

using Params = QHash<QString, QString>;

// Which movies the queue takes up at the service's start, and what it
// records for the rest, over folders made by hand. Whether a taken-up movie
// then completes is the real program's test (tests/e2e/tst_takeup).
class TestResume : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void takesUp_data();
    void takesUp();
};

void TestResume::takesUp_data()
{
    // params.txt's entries; INPUT stands for an input file that exists.
    QTest::addColumn<Params>("params");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<bool>("takenUp");
    // What failed.txt says afterwards; null for none.
    QTest::addColumn<QString>("failureAfter");

    const Params web{{"file", "INPUT"}, {"preset", "phone"}};
    const Params phone{{"file", "INPUT"}, {"sout", "#std"}};
    const QString sNone;
    const QString sStopped = TranscodeQueue::ServiceStoppedReason;
    QTest::newRow("web, half made") << web << sNone << false << true << sNone;
    QTest::newRow("web, complete") << web << sNone << true << false << sNone;
    QTest::newRow("web, failed") << web << "disk full" << false << false << "disk full";
    // Recorded so by a service that did not take movies up yet.
    QTest::newRow("web, stopped by the service") << web << sStopped << false << true << sNone;
    QTest::newRow("web, stopped while queued")
        << web << TranscodeQueue::ServiceStoppedQueuedReason << false << true << sNone;
    QTest::newRow("web, input gone") << Params{{"file", "/no/such/input.mp4"}, {"preset", "phone"}} << sNone << false
                                     << false << SeekableTranscode::InputRemovedReason;
    QTest::newRow("web, unknown preset") << Params{{"file", "INPUT"}, {"preset", "cinema"}} << sNone << false << false
                                         << TranscodeQueue::UnknownPresetReason;
    // VLC's chain cannot go on halfway: failed, as a polite stop records it.
    QTest::newRow("phone, half made") << phone << sNone << false << false << sStopped;
    QTest::newRow("phone, complete") << phone << sNone << true << false << sNone;
    QTest::newRow("phone, failed") << phone << "ffmpeg ended with code 1" << false << false
                                   << "ffmpeg ended with code 1";
    QTest::newRow("no params") << Params() << sNone << false << false << sNone;
}

void TestResume::takesUp()
{
    QFETCH(Params, params);
    QFETCH(QString, failure);
    QFETCH(bool, ended);
    QFETCH(bool, takenUp);
    QFETCH(QString, failureAfter);

    QTemporaryDir dir;
    const QString sInput = dir.filePath("input.mp4");
    QVERIFY(TestFiles::write(sInput, "not read before the event loop runs"));
    const QString sRoot = dir.filePath("root");
    const QString sFolder = sRoot + "/Movie";
    QVERIFY(QDir().mkpath(sFolder));
    if (!params.isEmpty()) {
        if (params.value("file") == "INPUT")
            params.insert("file", sInput);
        QVERIFY(MovieFolder::writeParams(sFolder, params));
    }
    if (!failure.isNull())
        QVERIFY(TranscodeState::writeFailure(sFolder, failure));
    QVERIFY(TestFiles::write(MovieFiles::path(sFolder, MovieFiles::Playlist),
                             ended ? "#EXTM3U\n#EXTINF:2.000,\nstream-001.ts\n#EXT-X-ENDLIST\n"
                                   : "#EXTM3U\n#EXTINF:2.000,\nstream-001.ts\n"));

    TranscodeSettings settings;
    settings.sRootFolder = sRoot;
    {
        TranscodeQueue queue(settings);
        queue.resumeMovies();
        QCOMPARE(queue.seekable(sFolder) != nullptr, takenUp);
        // Twice is once.
        queue.resumeMovies();
        QCOMPARE(queue.runningCount() + queue.queuedFolders().size(), takenUp ? 1 : 0);
        QCOMPARE(TranscodeState::failure(sFolder), failureAfter);
    }
    // A movie taken up and ended with the service is taken up at the next
    // start again: nothing is recorded against it.
    if (takenUp)
        QCOMPARE(TranscodeState::failure(sFolder), QString());
}

REELBEAM_TEST_MAIN(TestResume)
#include "tst_resume.moc"
