/*
 * Pins down how a movie is cut into segments, using tables of literal expected values. A method
 * ending in _data fills the rows that Qt Test then feeds, one at a time, to the method it is named
 * after. Plans are built from a fixed length or from key frames, turned into playlist text, and
 * read back both from memory and from a temporary folder. Parsing is all or nothing: a text that
 * breaks one rule must give an empty plan, not a shorter one. No encoder runs here.
 */
#include "library/moviefiles.h"
#include "library/segmentplan.h"
#include "testenvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The plan of a web movie's segments: fixed and key-frame plans, the
// segment names that requests carry, and the whole movie's playlist.
class TestSegmentPlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void segmentIndex_data();
    void segmentIndex();
    void fixedPlans_data();
    void fixedPlans();
    void keyFramePlans_data();
    void keyFramePlans();
    void playlistTextExact();
    void playlistRoundTrip();
    void hostilePlaylists_data();
    void hostilePlaylists();
    void segmentAtTime();
};

void TestSegmentPlan::segmentIndex_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    // Names count from 1 and indexes from 0, so stream-001.ts is index 0 and stream-010.ts is
    // index 9.
    QTest::newRow("first") << "stream-001.ts" << 0;
    QTest::newRow("tenth") << "stream-010.ts" << 9;
    QTest::newRow("three digits") << "stream-999.ts" << 998;
    // Three digits are the least, not the most: index 999 becomes 1000 without padding. The row
    // "padded" refuses 0001, so a segment has exactly one name.
    QTest::newRow("four digits") << "stream-1000.ts" << 999;
    QTest::newRow("short") << "stream-1.ts" << -1;
    QTest::newRow("zero") << "stream-000.ts" << -1;
    QTest::newRow("padded") << "stream-0001.ts" << -1;
    // This number does not fit a 32-bit int. It must be refused, not wrapped round to some valid
    // index.
    QTest::newRow("too long") << "stream-99999999999.ts" << -1;
    QTest::newRow("parent") << "../stream-001.ts" << -1;
    QTest::newRow("folder") << "a/stream-001.ts" << -1;
    // QString::toInt accepts a leading plus sign and spaces, so a conversion that succeeds does
    // not prove that the name is well formed.
    QTest::newRow("plus") << "stream-+01.ts" << -1;
    QTest::newRow("minus") << "stream--01.ts" << -1;
    QTest::newRow("space before") << " stream-001.ts" << -1;
    QTest::newRow("space after") << "stream-001.ts " << -1;
    // In a regular expression a plain $ also matches before a final line feed, which would let
    // this name through.
    QTest::newRow("line feed") << "stream-001.ts\n" << -1;
    // These are Arabic-Indic digits. QChar::isDigit says yes to them, but a segment name takes
    // ASCII digits only.
    QTest::newRow("other digits") << QString::fromUtf8("stream-\u0661\u0662\u0663.ts") << -1;
    QTest::newRow("case") << "Stream-001.ts" << -1;
    QTest::newRow("extension") << "stream-001.tsx" << -1;
    QTest::newRow("temporary") << "stream-001.ts.tmp" << -1;
    QTest::newRow("pattern") << "stream-%03d.ts" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestSegmentPlan::segmentIndex()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QCOMPARE(MovieFiles::segmentIndex(name), index);
    // An accepted name must also come back unchanged from its index, which makes the two functions
    // inverses. Refused names have no index to go back from.
    if (index >= 0)
        QCOMPARE(MovieFiles::segment(index), name);
}

void TestSegmentPlan::fixedPlans_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QList<double>>("durations");
    QTest::newRow("remainder") << 7.0 << 2 << QList<double>{2, 2, 2, 1};
    QTest::newRow("whole") << 6.0 << 2 << QList<double>{2, 2, 2};
    // The remainder of 0.0404 s is expected as 0.04: durations are kept to the millisecond, the
    // precision that the playlist writes.
    QTest::newRow("milliseconds") << 4.0404 << 2 << QList<double>{2, 2, 0.04};
    QTest::newRow("shorter than one") << 0.5 << 2 << QList<double>{0.5};
    QTest::newRow("none") << 0.0 << 2 << QList<double>{};
    QTest::newRow("negative") << -3.0 << 2 << QList<double>{};
    // NaN compares false with every number, so a check such as duration <= 0 alone would not catch
    // it.
    QTest::newRow("not a number") << qQNaN() << 2 << QList<double>{};
    // A segment length of zero must give an empty plan and must not be divided by.
    QTest::newRow("no length") << 10.0 << 0 << QList<double>{};
}

void TestSegmentPlan::fixedPlans()
{
    QFETCH(double, duration);
    QFETCH(int, seconds);
    QFETCH(QList<double>, durations);
    const SegmentPlan plan = SegmentPlan::fixed(duration, seconds);
    // A wrong count returns from the test here, before the loop could read past the end of the
    // expected list.
    QCOMPARE(plan.count(), durations.size());
    for (int i = 0; i < plan.count(); ++i) {
        QCOMPARE(plan.duration(i), durations.at(i));
        // A start depends only on the segments before it, so a short last one changes nothing: 7 s
        // in steps of 2 starts at 0, 2, 4 and 6.
        QCOMPARE(plan.startOf(i), double(i * seconds));
    }
}

// In the first row cuts are due at 4 and 8 s. The key frame at 4.0 meets the first; 6 is too early
// for the second, so 8.2 takes it, and 10 - 8.2 leaves 1.8 s.
void TestSegmentPlan::keyFramePlans_data()
{
    QTest::addColumn<QList<double>>("keyFrames");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QList<double>>("durations");
    // A cut at the first key frame at least n x 4 s after the first one.
    QTest::newRow("uneven") << QList<double>{0, 1.5, 3.9, 4.0, 6, 8.2, 9} << 10.0 << QList<double>{4, 4.2, 1.8};
    // The due times count from 0.08, so the cuts fall at 4.08 and 8.08. The first segment still
    // starts at 0 and therefore lasts 4.08 s.
    QTest::newRow("first late") << QList<double>{0.08, 2.08, 4.08, 6.08, 8.08} << 10.0
                                << QList<double>{4.08, 4, 1.92};
    // After a long gap the muxer counts segments, not seconds: the next cut
    // is due at 8 s, which 11 s already passes.
    QTest::newRow("sparse") << QList<double>{0, 10, 11, 12} << 13.0 << QList<double>{10, 1, 1, 1};
    QTest::newRow("one key frame") << QList<double>{0} << 30.0 << QList<double>{30};
    QTest::newRow("none") << QList<double>{} << 5.0 << QList<double>{5};
    // A key frame at the very end makes no cut, as the segment after it would last 0 s.
    QTest::newRow("key frame at the end") << QList<double>{0, 4, 8} << 8.0 << QList<double>{4, 4};
    QTest::newRow("no duration") << QList<double>{0, 4} << 0.0 << QList<double>{};
}

void TestSegmentPlan::keyFramePlans()
{
    QFETCH(QList<double>, keyFrames);
    QFETCH(double, duration);
    QFETCH(QList<double>, durations);
    const SegmentPlan plan = SegmentPlan::fromKeyFrames(keyFrames, duration, 4);
    QList<double> got;
    for (int i = 0; i < plan.count(); ++i)
        got << plan.duration(i);
    QCOMPARE(got, durations);
    if (!plan.isEmpty())
        QCOMPARE(plan.totalSeconds(), duration);
}

// 5.5 s in steps of 2 gives 2, 2 and 1.5. In the key-frame case the cuts at 4.2 and 8.2 make 4.2 s
// the longest segment, so the target is 5.
void TestSegmentPlan::playlistTextExact()
{
    QCOMPARE(SegmentPlan::fixed(5.5, 2).playlistText(),
             QString("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                     "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:2.000,\nstream-001.ts\n#EXTINF:2.000,\nstream-002.ts\n"
                     "#EXTINF:1.500,\nstream-003.ts\n#EXT-X-ENDLIST\n"));
    // The target is the longest segment rounded up.
    QVERIFY(SegmentPlan::fromKeyFrames({0, 4.2, 8.2}, 9, 4).playlistText().contains("#EXT-X-TARGETDURATION:5\n"));
    QCOMPARE(SegmentPlan().playlistText(), QString());
}

void TestSegmentPlan::playlistRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The playlist holds three decimals, so 61.123456 s can come back equal only if the plan does
    // not depend on finer digits.
    const QList<SegmentPlan> plans = {SegmentPlan::fixed(600, 2), SegmentPlan::fixed(61.123456, 2),
                                      SegmentPlan::fromKeyFrames({0.04, 2.44, 4.84, 7.24, 9.64}, 11.3, 4)};
    for (const SegmentPlan &plan : plans) {
        QCOMPARE(SegmentPlan::fromPlaylist(plan.playlistText()), plan);
        // The plans share one folder, so each write must fully replace the playlist before it.
        QVERIFY(plan.write(dir.path()));
        QCOMPARE(SegmentPlan::read(dir.path()), plan);
    }
    // An empty plan stands for "no plan" both ways: it is not written, and a folder that is
    // missing reads as one.
    QVERIFY(!SegmentPlan().write(dir.path()));
    QVERIFY(SegmentPlan::read(dir.path() + "/missing").isEmpty());
}

void TestSegmentPlan::hostilePlaylists_data()
{
    QTest::addColumn<QString>("text");
    const QString head = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    QTest::newRow("empty") << "";
    QTest::newRow("no header") << "#EXTINF:2.000,\nstream-001.ts\n#EXT-X-ENDLIST\n";
    QTest::newRow("no end") << head + "#EXTINF:2.000,\nstream-001.ts\n";
    QTest::newRow("no segment") << head + "#EXT-X-ENDLIST\n";
    QTest::newRow("other file") << head + "#EXTINF:2.000,\n../x.ts\n#EXT-X-ENDLIST\n";
    QTest::newRow("address") << head + "#EXTINF:2.000,\nhttp://a/stream-001.ts\n#EXT-X-ENDLIST\n";
    QTest::newRow("out of order") << head + "#EXTINF:2.000,\nstream-002.ts\n#EXT-X-ENDLIST\n";
    // The second entry must be stream-002.ts: names have to follow the index order from 0 without
    // repeats or gaps.
    QTest::newRow("twice") << head + "#EXTINF:2,\nstream-001.ts\n#EXTINF:2,\nstream-001.ts\n#EXT-X-ENDLIST\n";
    QTest::newRow("negative") << head + "#EXTINF:-2.000,\nstream-001.ts\n#EXT-X-ENDLIST\n";
    QTest::newRow("not a number") << head + "#EXTINF:nan,\nstream-001.ts\n#EXT-X-ENDLIST\n";
    QTest::newRow("no comma") << head + "#EXTINF:2.000\nstream-001.ts\n#EXT-X-ENDLIST\n";
    QTest::newRow("entry without file") << head + "#EXTINF:2.000,\n#EXT-X-ENDLIST\n";
    QTest::newRow("after the end") << head + "#EXTINF:2.000,\nstream-001.ts\n#EXT-X-ENDLIST\nstream-002.ts\n";
    QTest::newRow("file without entry") << head + "stream-001.ts\n#EXT-X-ENDLIST\n";
}

void TestSegmentPlan::hostilePlaylists()
{
    QFETCH(QString, text);
    QVERIFY(SegmentPlan::fromPlaylist(text).isEmpty());
}

// The segments start at 0, 2, 4 and 6. A time on a boundary belongs to the segment that starts
// there, a time past the end gives the last segment, and an empty plan gives -1.
void TestSegmentPlan::segmentAtTime()
{
    const SegmentPlan plan = SegmentPlan::fixed(7, 2);
    QCOMPARE(plan.segmentAt(0), 0);
    QCOMPARE(plan.segmentAt(1.999), 0);
    QCOMPARE(plan.segmentAt(2), 1);
    QCOMPARE(plan.segmentAt(6.5), 3);
    QCOMPARE(plan.segmentAt(100), 3);
    QCOMPARE(SegmentPlan().segmentAt(1), -1);
}

REELBEAM_TEST_MAIN(TestSegmentPlan)

#include "tst_segmentplan.moc"
