/*
 * Checks the text form of HLS playlists by comparing exact bytes, and the folder rule that tells
 * movie kinds apart. One table of playlists is written, parsed and written again, so writer and
 * parser are tested against the same expected text, while a second table holds texts that parsing
 * must refuse. Two further tests cover how durations are rewritten and the playlist a segment plan
 * gives for the segments made so far. Each test builds its own data, so they share no state and
 * need no order.
 */
#include "testenvironment.h"
#include "library/hlsplaylist.h"
#include "library/moviefiles.h"
#include "library/segmentplan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// QTest::addColumn and QFETCH carry values as QVariant, which needs the type registered with the
// meta-type system.
Q_DECLARE_METATYPE(HlsPlaylist)

namespace {

// Fills a rendition for the master row. Only track 1 is forced, so calling it with tracks 0 and 1
// covers both FORCED=NO and FORCED=YES.
HlsPlaylist::Rendition subtitles(const QString &sName, const QString &sLanguage, bool bDefault, int iTrack)
{
    HlsPlaylist::Rendition rendition;
    rendition.sGroup = QStringLiteral("subs");
    rendition.sName = sName;
    rendition.sLanguage = sLanguage;
    rendition.bDefault = bDefault;
    rendition.bForced = iTrack == 1;
    rendition.sUri = MovieFiles::subtitlePlaylist(iTrack);
    return rendition;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name, which then runs once for each row.
class TestHlsPlaylist : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesAndReadsBack_data();
    void writesAndReadsBack();
    void keepsEveryDuration();
    void refusesWhatItNeverWrites_data();
    void refusesWhatItNeverWrites();
    void streamPlaylistOfAPlan_data();
    void streamPlaylistOfAPlan();
    void movieKindFromFolder();
};

void TestHlsPlaylist::writesAndReadsBack_data()
{
    QTest::addColumn<HlsPlaylist>("playlist");
    QTest::addColumn<QByteArray>("text");

    // No version is set, and the expected text has no EXT-X-VERSION line. With iDecimals at 0 a
    // duration of 10 is written as "10", not "10.000".
    HlsPlaylist head;
    head.iTargetDuration = 10;
    head.iMediaSequence = 1;
    head.iDecimals = 0;
    QTest::addRow("phones' short playlist, head") << head << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n");
    HlsPlaylist first = head;
    first.segments.append({10, QStringLiteral("stream-001.ts")});
    QTest::addRow("phones' short playlist") << first
                                            << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n"
                                                          "#EXTINF:10,\nstream-001.ts\n");

    // The true argument accounts for the PLAYLIST-TYPE:VOD line; the end tag comes separately from
    // bEnded. Durations get three decimals here, so 2.5 becomes "2.500".
    HlsPlaylist whole = HlsPlaylist::media(3, true);
    whole.segments = {{2, QStringLiteral("stream-001.ts")}, {2.5, QStringLiteral("stream-002.ts")}};
    whole.bEnded = true;
    QTest::addRow("whole movie") << whole
                                 << QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                               "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:2.000,\nstream-001.ts\n"
                                               "#EXTINF:2.500,\nstream-002.ts\n#EXT-X-ENDLIST\n");
    // With false there is no playlist type line, and bEnded is left unset, so the text stops after
    // the last segment without an end tag.
    HlsPlaylist made = HlsPlaylist::media(3, false);
    made.segments = {{2, QStringLiteral("stream-001.ts")}};
    QTest::addRow("web movie's stream.m3u8 in progress")
        << made << QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:0\n"
                              "#EXTINF:2.000,\nstream-001.ts\n");

    HlsPlaylist master;
    master.iVersion = 3;
    // The comma in "English, SDH" must stay part of the quoted name when attributes are split on
    // reading. The empty language of the second track drops its LANGUAGE attribute altogether.
    master.renditions = {subtitles(QStringLiteral("English, SDH"), QStringLiteral("en"), true, 0),
                         subtitles(QStringLiteral("Track 2"), QString(), false, 1)};
    master.variants = {{2000000, 1280, 720, QStringLiteral("subs"), QStringLiteral("stream.m3u8")}};
    QTest::addRow("master with subtitles")
        << master
        << QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n"
                      "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English, SDH\",LANGUAGE=\"en\",DEFAULT=YES,"
                      "AUTOSELECT=YES,FORCED=NO,URI=\"subs-0.m3u8\"\n"
                      "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Track 2\",DEFAULT=NO,AUTOSELECT=YES,"
                      "FORCED=YES,URI=\"subs-1.m3u8\"\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720,SUBTITLES=\"subs\"\nstream.m3u8\n");
    // A size of 0 by 0 and a null group leave out RESOLUTION and SUBTITLES, so only BANDWIDTH
    // remains.
    HlsPlaylist bare;
    bare.iVersion = 3;
    bare.variants = {{1, 0, 0, QString(), QStringLiteral("stream.m3u8")}};
    QTest::addRow("master alone") << bare
                                  << QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-STREAM-INF:BANDWIDTH=1\nstream.m3u8\n");
}

// Guards that every playlist keeps its exact text, and that what is written
// reads back as the same playlist.
void TestHlsPlaylist::writesAndReadsBack()
{
    QFETCH(HlsPlaylist, playlist);
    QFETCH(QByteArray, text);
    QCOMPARE(playlist.text().toUtf8(), text);
    HlsPlaylist read;
    QVERIFY(HlsPlaylist::parse(QString::fromUtf8(text), &read));
    // Renditions, variants and header values are compared only through this second writing;
    // segments and the end flag are also compared directly below.
    QCOMPARE(read.text().toUtf8(), text);
    QCOMPARE(read.segments, playlist.segments);
    QCOMPARE(read.bEnded, playlist.bEnded);
}

// Guards that durations of fewer decimals than a later one are written back
// with its decimals, and that none is rounded (to 0, which no reading takes).
void TestHlsPlaylist::keepsEveryDuration()
{
    HlsPlaylist read;
    // The first duration has no decimals and the second has two, so both are written with two: 10
    // becomes "10.00". Writing 0.25 with the first one's count would give "0", which parsing
    // refuses.
    QVERIFY(HlsPlaylist::parse(QStringLiteral("#EXTM3U\n#EXTINF:10,\nstream-001.ts\n#EXTINF:0.25,\nstream-002.ts\n"), &read));
    const QString sWritten = QStringLiteral("#EXTM3U\n#EXTINF:10.00,\nstream-001.ts\n#EXTINF:0.25,\nstream-002.ts\n");
    QCOMPARE(read.text(), sWritten);
    HlsPlaylist again;
    QVERIFY(HlsPlaylist::parse(sWritten, &again));
    // The rewritten text differs from the input, so the segments are what must match.
    QCOMPARE(again.segments, read.segments);
}

void TestHlsPlaylist::refusesWhatItNeverWrites_data()
{
    QTest::addColumn<QString>("text");
    QTest::addRow("empty") << QString();
    QTest::addRow("no head") << QStringLiteral("#EXTINF:2.000,\nstream-001.ts\n");
    QTest::addRow("URI without duration") << QStringLiteral("#EXTM3U\nstream-001.ts\n");
    QTest::addRow("duration without URI") << QStringLiteral("#EXTM3U\n#EXTINF:2.000,\n");
    QTest::addRow("tag between duration and URI") << QStringLiteral("#EXTM3U\n#EXTINF:2.000,\n#EXT-X-ENDLIST\nstream-001.ts\n");
    QTest::addRow("duration not a number") << QStringLiteral("#EXTM3U\n#EXTINF:two,\nstream-001.ts\n");
    QTest::addRow("duration zero") << QStringLiteral("#EXTM3U\n#EXTINF:0,\nstream-001.ts\n");
    // One second above 3600.
    QTest::addRow("duration over an hour") << QStringLiteral("#EXTM3U\n#EXTINF:3601,\nstream-001.ts\n");
    QTest::addRow("title after the duration") << QStringLiteral("#EXTM3U\n#EXTINF:2.000,title\nstream-001.ts\n");
    QTest::addRow("segment after the end") << QStringLiteral("#EXTM3U\n#EXT-X-ENDLIST\n#EXTINF:2,\nstream-001.ts\n");
    QTest::addRow("variant without URI") << QStringLiteral("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n");
    // 1e-1 is a valid number, 0.1, so a plain conversion to double would accept it; the notation
    // itself has to be refused.
    QTest::addRow("duration in another form") << QStringLiteral("#EXTM3U\n#EXTINF:1e-1,\nstream-001.ts\n");
    // The name's value closes after Track 2, leaving s-1.m3u8" before the next comma.
    QTest::addRow("quote inside a name")
        << QStringLiteral("#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,NAME=\"Track 2\"s-1.m3u8\",URI=\"subs-1.m3u8\"\n");
    QTest::addRow("quote in a group") << QStringLiteral("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,SUBTITLES=s\"x\nstream.m3u8\n");
    // TYPE is written without quotes, so this value would come back out as TYPE=SUBTITLES,X and
    // split in two at the comma.
    QTest::addRow("comma in a type") << QStringLiteral("#EXTM3U\n#EXT-X-MEDIA:TYPE=\"SUBTITLES,X\",URI=\"subs-0.m3u8\"\n");
}

// Guards that a playlist in the folder that this system could not have
// written is never taken for one.
void TestHlsPlaylist::refusesWhatItNeverWrites()
{
    QFETCH(QString, text);
    HlsPlaylist playlist;
    // Only the return value is checked; what a refused text leaves in the playlist is not tested.
    QVERIFY(!HlsPlaylist::parse(text, &playlist));
}

void TestHlsPlaylist::streamPlaylistOfAPlan_data()
{
    QTest::addColumn<int>("made");
    QTest::addColumn<QByteArray>("text");
    const QByteArray head = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
    QTest::addRow("first segment made") << 1 << head + "#EXTINF:2.000,\nstream-001.ts\n";
    // The plan cuts 5.25 seconds into 2, 2 and 1.25, so three made segments are the whole plan and
    // the end tag appears.
    QTest::addRow("all made") << 3
                              << head + "#EXTINF:2.000,\nstream-001.ts\n#EXTINF:2.000,\nstream-002.ts\n"
                                        "#EXTINF:1.250,\nstream-003.ts\n#EXT-X-ENDLIST\n";
}

// Guards the phones' stream.m3u8 of a web movie: the segments made from the
// first on, the whole plan's target duration, the end tag once all are made.
void TestHlsPlaylist::streamPlaylistOfAPlan()
{
    QFETCH(int, made);
    QFETCH(QByteArray, text);
    QCOMPARE(SegmentPlan::fixed(5.25, 2).playlist(made, false).text().toUtf8(), text);
}

// Guards that a folder is a web movie exactly when it holds the whole
// movie's playlist, whatever else it holds.
void TestHlsPlaylist::movieKindFromFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Creates an empty file, so the checks below depend on which names exist, not on any content.
    const auto touch = [&](const QString &sName) {
        QFile file(MovieFiles::path(folder.path(), sName));
        return file.open(QIODevice::WriteOnly);
    };
    QCOMPARE(MovieFiles::kind(folder.path()), MovieFiles::Kind::Vlc);
    // The three files together must still leave the kind at Vlc, as in the empty folder above.
    QVERIFY(touch(MovieFiles::Params) && touch(MovieFiles::Playlist) && touch(MovieFiles::Master));
    QCOMPARE(MovieFiles::kind(folder.path()), MovieFiles::Kind::Vlc);
    QVERIFY(touch(MovieFiles::WholePlaylist));
    QCOMPARE(MovieFiles::kind(folder.path()), MovieFiles::Kind::Web);
    QVERIFY(MovieFiles::isWebMovie(folder.path()));
}

REELBEAM_TEST_MAIN(TestHlsPlaylist)
#include "tst_hlsplaylist.moc"
