/*
 * Pins down the text and bytes that the subtitle code reads and writes, mostly with tables of
 * input and expected output. Qt Test calls a test slot once for each row its _data partner adds,
 * and QFETCH takes the columns by name, so names and types must agree in both. Tests that touch
 * the disk build their own temporary folders and share nothing, so their order does not matter.
 * The path followed is that of a subtitle: found beside the video, listed in the folder, offered
 * in the playlists, and given a WebVTT header that players can line up with the stream.
 */
#include "library/masterplaylist.h"
#include "library/moviefiles.h"
#include "library/sidecarsubtitles.h"
#include "library/subtitletracks.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "transcode/subtitleextractor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Builds an embedded track. A test that needs a sidecar track overwrites sSource afterwards, so
// the source is no parameter.
SubtitleTracks::Track track(const QString &sLanguage, const QString &sName, bool bDefault = false,
                            bool bForced = false)
{
    SubtitleTracks::Track result;
    result.sLanguage = sLanguage;
    result.sName = sName;
    result.sSource = SubtitleTracks::EmbeddedSource;
    result.bDefault = bDefault;
    result.bForced = bForced;
    return result;
}

} // namespace

// The files of a web movie's subtitle tracks as the player and the API read
// them: which files beside a video are its subtitles, the folder's
// subtitles.json, the master playlist's exact text, the WebVTT header.
class TestSubtitles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sidecars_data();
    void sidecars();
    void languages_data();
    void languages();
    void trackIndex_data();
    void trackIndex();
    void listRoundTrip();
    void hostileList_data();
    void hostileList();
    void masterText();
    void masterHostileNames_data();
    void masterHostileNames();
    void subtitlePlaylist();
    void writeAll();
    void timestampMap_data();
    void timestampMap();
};

void TestSubtitles::sidecars_data()
{
    // Entries beside "film.mkv": "file:NAME", "fifo:NAME", "dir:NAME",
    // "link:NAME:TARGET" (TARGET relative to the folder, or "OUT" for a
    // file outside it).
    QTest::addColumn<QStringList>("entries");
    // "name|language|format", in order.
    QTest::addColumn<QStringList>("expected");
    // The order is by character code, not by language: film.SSA comes first because a capital S
    // sorts before small letters, and film.srt comes last. The format is lowered to ssa, while a
    // language keeps its spelling, so fre does not become fr here.
    QTest::newRow("plain and languages")
        << QStringList{"file:film.srt", "file:film.de.srt", "file:film.pt-BR.srt", "file:film.fre.ass",
                       "file:film.en.vtt", "file:film.SSA"}
        << QStringList{"film.SSA||ssa", "film.de.srt|de|srt", "film.en.vtt|en|vtt", "film.fre.ass|fre|ass",
                       "film.pt-BR.srt|pt-BR|srt", "film.srt||srt"};
    // Guards against names that only look like sidecars.
    QTest::newRow("not sidecars")
        << QStringList{"file:.srt", "file:film..srt", "file:film.toolonglanguage.srt", "file:film.xq.srt",
                       "file:film.srt.txt", "file:other.srt", "file:filmx.srt", "file:film.de.txt",
                       "file:film.en-.srt", "file:film.e1.srt", "file:film.mkv.srt"}
        << QStringList{};
    // Guards against a FIFO (ffmpeg would wait for ever), a folder and links
    // that lead out of the folder or nowhere.
    QTest::newRow("not regular files")
        << QStringList{"fifo:film.srt", "dir:film.de.srt", "link:film.en.srt:OUT", "link:film.fr.srt:missing.srt",
                       "fifo:pipe", "link:film.it.srt:pipe", "dir:sub", "file:sub/real.srt",
                       "link:film.es.srt:sub/real.srt"}
        << QStringList{"film.es.srt|es|srt"};
}

// Builds the folder that a row describes, runs the search once and compares names, languages,
// formats and order in one go. A video named film.mkv makes "film" the stem that sidecars must
// share.
void TestSubtitles::sidecars()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QTemporaryDir outside;
    QVERIFY(dir.isValid() && outside.isValid());
    const QString sVideo = dir.filePath("film.mkv");
    QVERIFY(TestFiles::write(sVideo, "video"));
    // A regular, readable subtitle in another folder: a link to it can only be turned down for
    // where it leads, not for what it is.
    QVERIFY(TestFiles::write(outside.filePath("secret.srt"), "1\n00:00:01,000 --> 00:00:02,000\nx\n"));
    // Entries are made in the order given, so a row lists a folder before the file inside it. A
    // link may name a target that does not exist, as a symbolic link is made without looking at
    // it.
    for (const QString &sEntry : std::as_const(entries)) {
        // Only link entries have a third part, so parts.at(2) may be read in the last branch
        // alone.
        const QStringList parts = sEntry.split(':');
        const QString sPath = dir.filePath(parts.at(1));
        if (parts.at(0) == "file")
            QVERIFY(TestFiles::write(sPath, "1\n00:00:01,000 --> 00:00:02,000\nx\n"));
        else if (parts.at(0) == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(sPath).constData(), 0600), 0);
        else if (parts.at(0) == "dir")
            QVERIFY(QDir().mkpath(sPath));
        else
            QVERIFY(QFile::link(parts.at(2) == "OUT" ? outside.filePath("secret.srt") : dir.filePath(parts.at(2)), sPath));
    }
    // Started after the folder is built, so that only the search is timed.
    QElapsedTimer timer;
    timer.start();
    QStringList found;
    const QList<SidecarSubtitles::Sidecar> sidecars = SidecarSubtitles::find(sVideo);
    for (const SidecarSubtitles::Sidecar &sidecar : sidecars) {
        // The path reported is the one beside the video, even for a link: film.es.srt leads to
        // sub/real.srt but is still given as film.es.srt in the video's folder.
        QCOMPARE(QFileInfo(sidecar.sPath).absolutePath(), dir.path());
        found << QFileInfo(sidecar.sPath).fileName() + "|" + sidecar.sLanguage + "|" + sidecar.sFormat;
    }
    QCOMPARE(found, expected);
    // Nothing read from a FIFO: the search cannot block.
    QVERIFY(timer.elapsed() < 10000);
}

// Each row gives a tag, the language tag expected for playlists and the English name. Empty
// results stand for a tag that is refused or says nothing.
void TestSubtitles::languages_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("bcp47");
    QTest::addColumn<QString>("name");
    QTest::newRow("eng") << "eng" << "en" << "English";
    // French has two three-letter codes, fre and fra, and both must end as fr. German's ger is
    // likewise shortened to de.
    QTest::newRow("fre") << "fre" << "fr" << "French";
    QTest::newRow("fra") << "fra" << "fr" << "French";
    QTest::newRow("ger") << "ger" << "de" << "German";
    QTest::newRow("de") << "de" << "de" << "German";
    // The region stays in the tag but is left out of the name.
    QTest::newRow("pt-BR") << "pt-BR" << "pt-BR" << "Portuguese";
    QTest::newRow("upper") << "ENG" << "en" << "English";
    QTest::newRow("no two-letter code") << "haw" << "haw" << "Hawaiian";
    QTest::newRow("undetermined") << "und" << "" << "";
    QTest::newRow("unknown") << "xq" << "" << "";
    QTest::newRow("empty") << "" << "" << "";
    // A bad character refuses the whole tag. It is not trimmed to "en", so what comes back never
    // carries part of a malformed tag.
    QTest::newRow("line feed") << "en\n" << "" << "";
    QTest::newRow("quote") << "e\"n" << "" << "";
    QTest::newRow("too long") << "english" << "" << "";
}

void TestSubtitles::languages()
{
    QFETCH(QString, tag);
    QFETCH(QString, bcp47);
    QFETCH(QString, name);
    QCOMPARE(SubtitleTracks::bcp47Language(tag), bcp47);
    QCOMPARE(SubtitleTracks::languageName(tag), name);
}

// The name is taken only in the exact spelling the program itself writes; -1 stands for everything
// else.
void TestSubtitles::trackIndex_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::newRow("vtt") << "subs-0.vtt" << 0;
    QTest::newRow("m3u8") << "subs-12.m3u8" << 12;
    // Taking this would give track 1 a second name beside subs-1.vtt.
    QTest::newRow("leading zero") << "subs-01.vtt" << -1;
    QTest::newRow("sign") << "subs--1.vtt" << -1;
    QTest::newRow("plus") << "subs-+1.vtt" << -1;
    QTest::newRow("space") << "subs- 1.vtt" << -1;
    QTest::newRow("path") << "../subs-1.vtt" << -1;
    QTest::newRow("temporary") << "subs-1.vtt.tmp" << -1;
    QTest::newRow("other ending") << "subs-1.srt" << -1;
    QTest::newRow("beyond the list") << "subs-64.vtt" << -1;
    // The number does not fit in a 32-bit int, so it must be refused and not wrap round to some
    // valid index.
    QTest::newRow("huge") << "subs-99999999999.vtt" << -1;
    // A regular expression that ends in $ also matches before a last line feed, so this row needs
    // a stricter end.
    QTest::newRow("line feed") << "subs-1.vtt\n" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestSubtitles::trackIndex()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QCOMPARE(SubtitleTracks::trackIndex(name), index);
    // Checks the way back too: index 12 from subs-12.m3u8 must give that same name again, as a
    // track or as a playlist.
    if (index >= 0)
        QVERIFY(name == MovieFiles::subtitleTrack(index) || name == MovieFiles::subtitlePlaylist(index));
}

// Writes two tracks, compares the file byte for byte, then reads them back. The JSON is compact,
// has its keys in alphabetical order and ends in a line feed.
void TestSubtitles::listRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SubtitleTracks::Track sidecar = track("fr", "French (clip.fr.srt)");
    sidecar.sSource = SubtitleTracks::SidecarSource;
    const QList<SubtitleTracks::Track> tracks = {track("en", "English", true, true), sidecar};
    QVERIFY(SubtitleTracks::write(dir.path(), tracks));
    QCOMPARE(TestFiles::read(MovieFiles::path(dir.path(), MovieFiles::Subtitles)),
             QByteArray("[{\"default\":true,\"forced\":true,\"language\":\"en\",\"name\":\"English\",\"source\":\"embedded\"},"
                        "{\"default\":false,\"forced\":false,\"language\":\"fr\",\"name\":\"French (clip.fr.srt)\","
                        "\"source\":\"sidecar\"}]\n"));
    const QList<SubtitleTracks::Track> read = SubtitleTracks::read(dir.path());
    // Checked before the entries are used, since at() must not be called past the end.
    QCOMPARE(read.size(), 2);
    QCOMPARE(read.at(0).sName, QString("English"));
    QCOMPARE(read.at(0).sLanguage, QString("en"));
    QVERIFY(read.at(0).bDefault && read.at(0).bForced);
    QCOMPARE(read.at(1).sSource, SubtitleTracks::SidecarSource);
    QCOMPARE(read.at(1).sName, QString("French (clip.fr.srt)"));
    // No list at all.
    QTemporaryDir empty;
    QVERIFY(SubtitleTracks::read(empty.path()).isEmpty());
}

// Two outcomes are told apart: a body that is no proper list of tracks is refused whole, while a
// bad value inside a proper entry is replaced or cleaned and the track stays.
void TestSubtitles::hostileList_data()
{
    QTest::addColumn<QByteArray>("body");
    // "" for a list that is not taken; else "name|language|source" per track.
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("object") << QByteArray("{\"name\":\"x\"}") << QStringList{};
    QTest::newRow("truncated") << QByteArray("[{\"name\":\"x\"") << QStringList{};
    // One entry that is no object costs the whole list, the good first track included. Dropping
    // just that entry would shift the indexes of later tracks, which their file names depend on.
    QTest::newRow("stray entry") << QByteArray("[{\"name\":\"a\"},1]") << QStringList{};
    // Values of the wrong type count as absent: the name becomes "Track 1" from the position, the
    // language is empty and the source falls back to embedded.
    QTest::newRow("wrong types") << QByteArray("[{\"name\":5,\"language\":[],\"source\":{},\"default\":\"yes\"}]")
                                 << QStringList{"Track 1||embedded"};
    // The quote, the line feed, NUL and U+009F are dropped from the name, leaving ABC. The
    // language is emptied as a whole, not cleaned to "enx".
    QTest::newRow("quotes and controls")
        << QByteArray("[{\"name\":\"A\\\"B\\nC\\u0000\\u009f\",\"language\":\"en\\\"x\",\"source\":\"sidecar\"}]")
        << QStringList{"ABC||sidecar"};
    QTest::newRow("language that is no tag")
        << QByteArray("[{\"name\":\"x\",\"language\":\"../../etc\"}]") << QStringList{"x||embedded"};
    QTest::newRow("long name") << "[{\"name\":\"" + QByteArray(5000, 'n') + "\"}]"
                               << QStringList{QString(SubtitleTracks::MaxNameLength, 'n') + "||embedded"};
    QByteArray many = "[";
    // The loop runs to MaxTracks inclusive, so it makes one entry too many. The list is then
    // refused, not cut to the limit.
    for (int i = 0; i <= SubtitleTracks::MaxTracks; ++i)
        many += QByteArray(i ? "," : "") + "{\"name\":\"t\"}";
    QTest::newRow("too many tracks") << many + "]" << QStringList{};
    // JSON allows spaces after the value, so the text itself is valid. It is 14 bytes over
    // MaxListBytes, and its size alone must refuse it.
    QTest::newRow("too large") << "[{\"name\":\"x\"}]" + QByteArray(SubtitleTracks::MaxListBytes, ' ')
                               << QStringList{};
}

void TestSubtitles::hostileList()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Written straight to the file and not through SubtitleTracks::write, so that read meets the
    // row's bytes unchanged.
    QVERIFY(TestFiles::write(MovieFiles::path(dir.path(), MovieFiles::Subtitles), body));
    QStringList read;
    const QList<SubtitleTracks::Track> tracks = SubtitleTracks::read(dir.path());
    for (const SubtitleTracks::Track &entry : tracks)
        read << entry.sName + "|" + entry.sLanguage + "|" + entry.sSource;
    QCOMPARE(read, expected);
}

void TestSubtitles::masterText()
{
    SubtitleTracks::Track sidecar = track("fr", "French (clip.fr.srt)");
    sidecar.sSource = SubtitleTracks::SidecarSource;
    // Two tracks marked default: a group has one default rendition.
    const QList<SubtitleTracks::Track> tracks = {track("en", "English", true), track("", "Track 2", true, true),
                                                 sidecar};
    // The first track marked default gets DEFAULT=YES and the second, though marked too, gets NO.
    // An empty language leaves out LANGUAGE altogether, and the URI number is the track's place in
    // the list. In the playlist without tracks below, SUBTITLES is left out, and so is RESOLUTION
    // for a size of 0 by 0.
    QCOMPARE(MasterPlaylist::text(tracks, 1400000, 640, 360),
             QString("#EXTM3U\n#EXT-X-VERSION:3\n"
                     "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
                     "AUTOSELECT=YES,FORCED=NO,URI=\"subs-0.m3u8\"\n"
                     "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Track 2\",DEFAULT=NO,"
                     "AUTOSELECT=YES,FORCED=YES,URI=\"subs-1.m3u8\"\n"
                     "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"French (clip.fr.srt)\",LANGUAGE=\"fr\","
                     "DEFAULT=NO,AUTOSELECT=YES,FORCED=NO,URI=\"subs-2.m3u8\"\n"
                     "#EXT-X-STREAM-INF:BANDWIDTH=1400000,RESOLUTION=640x360,SUBTITLES=\"subs\"\n"
                     "stream.m3u8\n"));
    // A movie without tracks (and one of unknown size, as VLC's).
    QCOMPARE(MasterPlaylist::text({}, MasterPlaylist::DefaultBandwidth, 0, 0),
             QString("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-STREAM-INF:BANDWIDTH=2000000\nstream.m3u8\n"));
}

// The third column is the part of the media line from NAME up to DEFAULT=NO. It shows that text
// such as DEFAULT=YES in a name stays inside the quotes and the real attribute is unchanged.
void TestSubtitles::masterHostileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("line");
    // A name from a file's tag or a file name ends inside a quoted attribute:
    // a quote or a line end would add attributes or whole tags.
    QTest::newRow("quote") << "A\",DEFAULT=YES,X=\"" << "en"
                           << "NAME=\"A,DEFAULT=YES,X=\",LANGUAGE=\"en\",DEFAULT=NO,";
    QTest::newRow("line feed") << "A\n#EXT-X-ENDLIST\nhttp://x/" << "en"
                               << "NAME=\"A#EXT-X-ENDLISThttp://x/\",LANGUAGE=\"en\",DEFAULT=NO,";
    // The length is given because a C string would end at the NUL: A, carriage return, NUL and B
    // make 4 characters.
    QTest::newRow("carriage return and NUL") << QString::fromLatin1("A\r\0B", 4) << "en" << "NAME=\"AB\",LANGUAGE=\"en\",DEFAULT=NO,";
    // Nothing is left once the controls and the quote are gone, so the name falls back to the
    // track's number, counted from 1.
    QTest::newRow("only controls") << "\n\t\"" << "en" << "NAME=\"Track 1\",LANGUAGE=\"en\",DEFAULT=NO,";
    QTest::newRow("hostile language") << "x" << "en\",URI=\"http://evil/" << "NAME=\"x\",DEFAULT=NO,";
    // U+2028 separates lines in Unicode but does not end a playlist line, so it may stay.
    QTest::newRow("unicode kept") << "Deutsch\u2028\u00e4" << "de" << "NAME=\"Deutsch\u2028\u00e4\",LANGUAGE=\"de\",DEFAULT=NO,";
}

void TestSubtitles::masterHostileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, language);
    QFETCH(QString, line);
    const QString sText = MasterPlaylist::text({track(language, name)}, 800000, 0, 0);
    const QStringList lines = sText.split('\n');
    // Five lines and the empty string after the last line feed make six. A line feed let through
    // from a name would make seven, and the fixed indexes below would point at other lines.
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines.at(2).contains(line), qPrintable(lines.at(2)));
    QVERIFY(lines.at(2).startsWith("#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\""));
    QVERIFY(lines.at(2).endsWith("AUTOSELECT=YES,FORCED=NO,URI=\"subs-0.m3u8\""));
    // The attribute list holds exactly its own quotes: five quoted values.
    QCOMPARE(lines.at(2).count('"'), language == "en" || language == "de" ? 8 : 6);
    QCOMPARE(lines.at(3), QString("#EXT-X-STREAM-INF:BANDWIDTH=800000,SUBTITLES=\"subs\""));
}

void TestSubtitles::subtitlePlaylist()
{
    // The whole movie is one segment. The target duration is rounded up, 20.48 to 21, since a
    // segment must not exceed it; a whole 600 in the next case stays 600. EXTINF keeps three
    // decimals.
    QCOMPARE(MasterPlaylist::subtitlePlaylist(1, 20.48),
             QString("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:21\n#EXT-X-MEDIA-SEQUENCE:0\n"
                     "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:20.480,\nsubs-1.vtt\n#EXT-X-ENDLIST\n"));
    QCOMPARE(MasterPlaylist::subtitlePlaylist(0, 600),
             QString("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:600\n#EXT-X-MEDIA-SEQUENCE:0\n"
                     "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:600.000,\nsubs-0.vtt\n#EXT-X-ENDLIST\n"));
}

void TestSubtitles::writeAll()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<SubtitleTracks::Track> tracks = {track("en", "English"), track("fr", "French")};
    QVERIFY(MasterPlaylist::write(dir.path(), tracks, 1000000, 320, 180, 30));
    // Hidden files are listed too, so a leftover temporary file would show. The subtitle files
    // themselves are not written here, only the playlists that name them.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({"master.m3u8", "subs-0.m3u8", "subs-1.m3u8"}));
    QCOMPARE(TestFiles::read(MovieFiles::path(dir.path(), MovieFiles::Master)),
             MasterPlaylist::text(tracks, 1000000, 320, 180).toUtf8());
    QCOMPARE(TestFiles::read(dir.filePath("subs-1.m3u8")), MasterPlaylist::subtitlePlaylist(1, 30).toUtf8());
    // A folder that is gone gets nothing, and is not made again.
    const QString sGone = dir.filePath("gone");
    QVERIFY(!MasterPlaylist::write(sGone, tracks, 1000000, 320, 180, 30));
    QVERIFY(!SubtitleTracks::write(sGone, tracks));
    QVERIFY(!QFileInfo::exists(sGone));
}

// The map line goes straight after the WEBVTT line and ties cue time zero to MPEG timestamp 0. An
// empty output means the input was not taken as WebVTT.
void TestSubtitles::timestampMap_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    const QByteArray map = "X-TIMESTAMP-MAP=MPEGTS:0,LOCAL:00:00:00.000\n";
    QTest::newRow("ffmpeg's") << QByteArray("WEBVTT\n\n00:02.000 --> 00:04.000\nHi\n\n")
                              << "WEBVTT\n" + map + "\n00:02.000 --> 00:04.000\nHi\n\n";
    // The byte order mark is dropped and the header's text kept. Only the header line's own ending
    // turns into a plain line feed; the cues keep their CR LF.
    QTest::newRow("byte order mark and header text")
        << QByteArray("\xEF\xBB\xBFWEBVTT - a film\r\n\r\n00:01.000 --> 00:02.000\r\nx\r\n")
        << "WEBVTT - a film\n" + map + "\r\n00:01.000 --> 00:02.000\r\nx\r\n";
    // A header without a line end gets one, then the map and the blank line that closes the
    // header.
    QTest::newRow("no cues") << QByteArray("WEBVTT") << "WEBVTT\n" + map + "\n";
    QTest::newRow("not WebVTT") << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nx\n") << QByteArray();
    // Starting with WEBVTT is not enough: the standard wants a space, a tab or a line end after
    // it.
    QTest::newRow("WEBVTTX") << QByteArray("WEBVTTX\n\n") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestSubtitles::timestampMap()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QCOMPARE(SubtitleExtractor::withTimestampMap(input), output);
}

REELBEAM_TEST_MAIN(TestSubtitles)

#include "tst_subtitles.moc"
