/*
 * Saves playback positions for small files on disk and reads them back, through the same
 * FilePositions object or a second one opened on the same JSON store. The tests share one
 * temporary folder; init() deletes the store before each of them, while the videos stay behind.
 * Update times are passed in by the tests, so the order of entries does not depend on the clock.
 */
#include "library/filepositions.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/time.h>

// Where files played as they are were left: kept across starts, keyed by
// the file as it is, bounded, newest first.
class TestFilePositions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void keptAcrossStarts();
    void aReplacedFileStartsAfresh();
    void watchedStaysAndZeroForgets();
    void bounded();
    void unreadableStore_data();
    void unreadableStore();

private:
    // Nothing here creates the data folder, so FilePositions has to make it when it is missing.
    QString store() const { return m_dir.filePath("data/positions.json"); }
    // QVERIFY cannot be used in a function that returns a value, so a failed write is passed on as
    // a null path.
    QString video(const QString &sName, const QByteArray &bytes = "video")
    {
        const QString sPath = m_dir.filePath("videos/" + sName);
        return TestFiles::write(sPath, bytes) ? sPath : QString();
    }

    QTemporaryDir m_dir;
};

void TestFilePositions::init()
{
    QVERIFY(m_dir.isValid());
    // Runs before each data row too. A false result is normal when no store has been written yet,
    // so it is not checked.
    QFile::remove(store());
}

void TestFilePositions::keptAcrossStarts()
{
    const QString a = video("a.mp4");
    const QString b = video("b.mkv");
    {
        FilePositions positions(store());
        QVERIFY(positions.save(a, 12.5, 100, 1000));
        QVERIFY(positions.save(b, 40, 100, 2000));
        // Replaces the entry for a and, as 3000 is later than 2000, moves it ahead of b.
        QVERIFY(positions.save(a, 20, 100, 3000));
    }
    // The first object is gone by now, so these entries can only come from the file.
    FilePositions again(store());
    const QList<FilePositions::Entry> entries = again.current();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).sFile, a);
    QCOMPARE(entries.at(0).dSeconds, 20.0);
    QCOMPARE(entries.at(0).iUpdatedMs, qint64(3000));
    QCOMPARE(entries.at(1).sFile, b);
    QVERIFY(!entries.at(1).bWatched);
    // A file that is gone is not offered; it is not there to play.
    QVERIFY(QFile::remove(b));
    // The same object returned two entries a moment ago, so current() has to look at the disk on
    // each call.
    QCOMPARE(again.current().size(), 1);
}

void TestFilePositions::aReplacedFileStartsAfresh()
{
    const QString a = video("a.mp4");
    FilePositions positions(store());
    QVERIFY(positions.save(a, 30, 100, 1000));
    QVERIFY(TestFiles::write(a, "another video"));
    // A fixed time in the past makes the new file differ from the saved one even if both writes
    // fall within one clock tick. The size differs too, 13 bytes against 5.
    const struct timeval times[2] = {{1600000000, 0}, {1600000000, 0}};
    QVERIFY(::utimes(QFile::encodeName(a).constData(), times) == 0);
    QVERIFY(positions.current().isEmpty());
    // Saved again, the new file has one entry, not two.
    QVERIFY(positions.save(a, 5, 100, 2000));
    QCOMPARE(positions.current().size(), 1);
    QCOMPARE(positions.current().at(0).dSeconds, 5.0);
}

void TestFilePositions::watchedStaysAndZeroForgets()
{
    const QString a = video("a.mp4");
    const QString b = video("b.mp4");
    FilePositions positions(store());
    QVERIFY(positions.save(a, 95, 100, 1000));
    // Going back to 10 changes the position but does not clear the watched mark that 95 set.
    QVERIFY(positions.save(a, 10, 100, 2000));
    QVERIFY(positions.current().at(0).bWatched);
    // Taken off: a position of zero on a file not watched leaves no entry.
    QVERIFY(positions.save(b, 50, 100, 3000));
    QVERIFY(positions.save(b, 0, 100, 4000));
    QCOMPARE(positions.current().size(), 1);
    QCOMPARE(positions.current().at(0).sFile, a);
}

void TestFilePositions::bounded()
{
    FilePositions positions(store());
    const QString first = video("first.mp4");
    // Time 1 is the oldest: the loop uses 2 and up, which makes one file more than MaxEntries.
    QVERIFY(positions.save(first, 10, 100, 1));
    for (int i = 0; i < FilePositions::MaxEntries; ++i)
        QVERIFY(positions.save(video(QStringLiteral("v%1.mp4").arg(i)), 10, 100, 2 + i));
    const QList<FilePositions::Entry> entries = FilePositions(store()).current();
    QCOMPARE(entries.size(), FilePositions::MaxEntries);
    // The least recently played went first.
    QVERIFY(std::none_of(entries.cbegin(), entries.cend(), [&first](const FilePositions::Entry &e) { return e.sFile == first; }));
}

void TestFilePositions::unreadableStore_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not JSON") << QByteArray("{\"files\": [");
    QTest::newRow("not an object") << QByteArray("[1, 2]");
    // Valid JSON with unusable entries: a number as file, text as size, a negative position, and
    // an entry that is no object.
    QTest::newRow("wrong types") << QByteArray(R"({"files": [{"file": 3, "size": "x", "position": -1}, 7]})");
    QTest::newRow("too large") << QByteArray(5 * 1024 * 1024, ' ');
}

void TestFilePositions::unreadableStore()
{
    // A store that cannot be read counts as empty, and is written anew.
    QFETCH(QByteArray, text);
    QVERIFY(TestFiles::write(store(), text));
    FilePositions positions(store());
    QVERIFY(positions.current().isEmpty());
    const QString a = video("a.mp4");
    QVERIFY(positions.save(a, 10, 100, 1000));
    // A second object shows that the save reached the disk; the first could answer from memory.
    QCOMPARE(FilePositions(store()).current().size(), 1);
}

REELBEAM_TEST_MAIN(TestFilePositions)
#include "tst_filepositions.moc"
