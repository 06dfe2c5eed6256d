#include "library/movie.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"
#include "library/moviecatalogue.h"
#include "logcapture.h"
#include "rawclient.h"
#include "serverfixture.h"
#include "service/mediaserver.h"
#include "testenvironment.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The usual stream output chain as a client sends it, and as the listing
// shows it once its index and dst quotes are escaped.
const QString kChain = QStringLiteral(
    "#transcode{vcodec=h264,vb=800}:std{access=livehttp{seglen=10,index=\"##dest##/stream.m3u8\","
    "index-url=stream-###.ts},mux=ts{use-key-frames},dst=\"##dest##/stream-###.ts\"}");
const QString kEscapedChain = QStringLiteral(
    "#transcode{vcodec=h264,vb=800}:std{access=livehttp{seglen=10,index=\\\"##dest##/stream.m3u8\\\","
    "index-url=stream-###.ts},mux=ts{use-key-frames},dst=\\\"##dest##/stream-###.ts\\\"}");

const QByteArray kUnfinished = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n"
                               "#EXTINF:10,\nstream-001.ts\n#EXTINF:10,\nstream-002.ts\n#EXTINF:10,\nstream-003.ts\n";

bool writeFile(const QString &sPath, const QByteArray &content)
{
    QFile file(sPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readFile(const QString &sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A movie folder below the root with the given files; a null content makes
// a subfolder of that name.
QString makeMovie(const QString &sRoot, const QString &sName, const QHash<QString, QByteArray> &files = {})
{
    const QString sPath = sRoot + QLatin1Char('/') + sName;
    if (!QDir().mkpath(sPath))
        qWarning("cannot create %s", qPrintable(sPath));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString sFile = sPath + QLatin1Char('/') + it.key();
        if (it.value().isNull() ? !QDir().mkpath(sFile) : !writeFile(sFile, it.value()))
            qWarning("cannot create %s", qPrintable(sFile));
    }
    return sPath;
}

// The log lines that a record wrote after its opening line.
QStringList linesAfterOpening(const LogCapture &log)
{
    QStringList lines = log.lines();
    while (!lines.isEmpty() && !lines.first().startsWith(QLatin1String("DEBUG: MOVIE new from ")))
        lines.removeFirst();
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

// A strict reading of RFC 8259: unlike Qt's parser it rejects raw control
// characters, unknown escapes and malformed numbers, as client parsers do.
class StrictJson
{
public:
    static bool isValid(const QString &sText)
    {
        StrictJson parser(sText);
        parser.skipBlanks();
        if (!parser.value())
            return false;
        parser.skipBlanks();
        return parser.m_i == sText.size();
    }

private:
    explicit StrictJson(const QString &sText) : m_s(sText), m_i(0) {}

    QChar peek() const { return m_i < m_s.size() ? m_s.at(m_i) : QChar(); }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_i;
        return true;
    }
    bool word(QLatin1String w)
    {
        if (!QStringView(m_s).mid(m_i).startsWith(w))
            return false;
        m_i += w.size();
        return true;
    }
    void skipBlanks()
    {
        while (m_i < m_s.size() && QStringLiteral(" \t\n\r").contains(m_s.at(m_i)))
            ++m_i;
    }
    bool digits()
    {
        const qsizetype iStart = m_i;
        while (peek().isDigit() && peek().unicode() < 0x80)
            ++m_i;
        return m_i > iStart;
    }
    bool value()
    {
        const QChar c = peek();
        if (c == QLatin1Char('{'))
            return members(QLatin1Char('}'), true);
        if (c == QLatin1Char('['))
            return members(QLatin1Char(']'), false);
        if (c == QLatin1Char('"'))
            return string();
        if (word(QLatin1String("true")) || word(QLatin1String("false")) || word(QLatin1String("null")))
            return true;
        return number();
    }
    bool members(QChar close, bool bObject)
    {
        ++m_i;
        skipBlanks();
        if (take(close))
            return true;
        do {
            skipBlanks();
            if (bObject) {
                if (!string())
                    return false;
                skipBlanks();
                if (!take(QLatin1Char(':')))
                    return false;
                skipBlanks();
            }
            if (!value())
                return false;
            skipBlanks();
        } while (take(QLatin1Char(',')));
        return take(close);
    }
    bool string()
    {
        if (!take(QLatin1Char('"')))
            return false;
        while (m_i < m_s.size()) {
            const QChar c = m_s.at(m_i++);
            if (c == QLatin1Char('"'))
                return true;
            if (c.unicode() < 0x20)
                return false;
            if (c != QLatin1Char('\\'))
                continue;
            const QChar e = peek();
            ++m_i;
            if (e == QLatin1Char('u')) {
                for (int n = 0; n < 4; ++n, ++m_i) {
                    if (!QStringLiteral("0123456789abcdefABCDEF").contains(peek()) || peek().isNull())
                        return false;
                }
            } else if (e.isNull() || !QStringLiteral("\"\\/bfnrt").contains(e)) {
                return false;
            }
        }
        return false;
    }
    bool number()
    {
        take(QLatin1Char('-'));
        if (!take(QLatin1Char('0')) && !(peek() >= QLatin1Char('1') && peek() <= QLatin1Char('9') && digits()))
            return false;
        if (take(QLatin1Char('.')) && !digits())
            return false;
        if ((take(QLatin1Char('e')) || take(QLatin1Char('E')))) {
            if (!take(QLatin1Char('+')))
                take(QLatin1Char('-'));
            return digits();
        }
        return true;
    }

    const QString m_s;
    qsizetype m_i;
};

// The listing text of one movie entry, as a client receives it.
QString entryText(const QString &sName, const QString &sStatus, const QString &sParams)
{
    return QStringLiteral("{  \"name\": \"%1\", \n \"status\": \"%2\", \n \"params\": %3  }\n")
        .arg(sName, sStatus, sParams);
}

// The whole listing with the given entries, in the catalogue's order.
QString listingText(MovieCatalogue &handler, const QHash<QString, QString> &entries)
{
    QStringList texts;
    for (const QString &sName : handler.movieNames())
        texts << entries.value(sName, QStringLiteral("<unexpected %1>").arg(sName));
    return QStringLiteral("{\"movies\": [ \n") + texts.join(QStringLiteral(", \n")) + QStringLiteral("\n] } \n");
}

// Finished movies "Movie 0000" onwards with the transcode queue's params.txt
// and VLC's ended playlist, marked complete or not yet.
void makeFinishedMovies(const QString &sRoot, int iCount, bool bMarked)
{
    const QByteArray params = R"({ "file": "/home/ann/a.avi" ,  "sout": ")" + kChain.toUtf8() + R"(" })";
    const QByteArray playlist = kUnfinished + "#EXT-X-ENDLIST\n";
    for (int i = 0; i < iCount; ++i) {
        makeMovie(sRoot, QStringLiteral("Movie %1").arg(i, 4, 10, QLatin1Char('0')),
                  { { QStringLiteral("params.txt"), params }, { QStringLiteral("stream.m3u8"), playlist } });
        if (bMarked)
            writeFile(sRoot + QStringLiteral("/Movie %1/complete.txt").arg(i, 4, 10, QLatin1Char('0')), QByteArray());
    }
}

bool setModified(const QString &sPath, const QDateTime &time)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

} // namespace

class TstLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void folderNames_data();
    void folderNames();
    void paramsFile_data();
    void paramsFile();
    void chainQuotes_data();
    void chainQuotes();
    void statusTable_data();
    void statusTable();
    void playlistPatch_data();
    void playlistPatch();
    void markerNotCreatable();
    void moviesListed();
    void rescan();
    void lookupDoesNotScan();
    void currentMovieFollowsDisk();
    void listingBytes_data();
    void listingBytes();
    void listingAlwaysJson_data();
    void listingAlwaysJson();
    void changesInNextListing_data();
    void changesInNextListing();
    void foldersMoved_data();
    void foldersMoved();
    void reportsLost();
    void repeatedScanTiming();
    void firstScanFromEventLoop();
    void answersDuringFirstScan_data();
    void answersDuringFirstScan();
    void serverCatalogue();
    void wholeSegments_data();
    void wholeSegments();
    void leftovers_data();
    void leftovers();

private:
    // 400 movies marked complete, made once for the rows that only read them.
    QTemporaryDir m_completeRoot;
    bool m_bCompleteRootMade = false;
};

void TstLibrary::folderNames_data()
{
    QTest::addColumn<QStringList>("existing"); // a trailing "/" makes a folder, else a file
    QTest::addColumn<QString>("expected");
    QTest::addRow("free") << QStringList() << QStringLiteral("a.b");
    QTest::addRow("folder taken") << QStringList { "a.b/" } << QStringLiteral("a.b_1");
    QTest::addRow("plain file taken") << QStringList { "a.b" } << QStringLiteral("a.b_1");
    QTest::addRow("two taken") << QStringList { "a.b/", "a.b_1/" } << QStringLiteral("a.b_2");
    QTest::addRow("suffix never doubled") << QStringList { "a.b/", "a.b_1/", "a.b_1_1/" } << QStringLiteral("a.b_2");
    QTest::addRow("only suffixed taken") << QStringList { "a.b_1/" } << QStringLiteral("a.b");
    QTest::addRow("gap") << QStringList { "a.b/", "a.b_2/" } << QStringLiteral("a.b_1");
}

void TstLibrary::folderNames()
{
    // Guards against a new movie overwriting an existing folder or file, or
    // a suffix stacked on a suffix (base_1_2).
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QTemporaryDir root;
    for (const QString &sEntry : existing) {
        const QString sPath = root.path() + QLatin1Char('/') + sEntry;
        QVERIFY(sEntry.endsWith(QLatin1Char('/')) ? QDir().mkpath(sPath) : writeFile(sPath, "x"));
    }
    QCOMPARE(MovieFolder::uniqueFolderPath(root.path(), QStringLiteral("a.b")), root.path() + QLatin1Char('/') + expected);
}

void TstLibrary::paramsFile_data()
{
    QTest::addColumn<QStringList>("keysAndValues");
    QTest::addColumn<QByteArrayList>("expected"); // one per possible entry order
    QTest::addRow("file and vb, 44 bytes")
        << QStringList { "file", "/home/ann/a.avi", "vb", "800" }
        << QByteArrayList { R"({ "file": "/home/ann/a.avi" ,  "vb": "800" })", R"({ "vb": "800" ,  "file": "/home/ann/a.avi" })" };
    QTest::addRow("bare quote and backslash stored as they are")
        << QStringList { "file", "/home/ann/say \"hi\"\\.avi" }
        << QByteArrayList { R"({ "file": "/home/ann/say "hi"\.avi" })" };
    QTest::addRow("UTF-8 without byte-order mark")
        << QStringList { "file", QStringLiteral("/home/ann/Caf\u00e9.avi") }
        << QByteArrayList { "{ \"file\": \"/home/ann/Caf\xc3\xa9.avi\" }" };
}

void TstLibrary::paramsFile()
{
    // Guards against a params.txt that differs from the stored format: a
    // line end, escaping, another encoding or layout.
    QFETCH(QStringList, keysAndValues);
    QFETCH(QByteArrayList, expected);
    QHash<QString, QString> hParams;
    for (int i = 0; i + 1 < keysAndValues.size(); i += 2)
        hParams.insert(keysAndValues.at(i), keysAndValues.at(i + 1));
    QTemporaryDir folder;
    QVERIFY(MovieFolder::writeParams(folder.path(), hParams));
    const QByteArray written = readFile(folder.path() + QStringLiteral("/params.txt"));
    QVERIFY2(expected.contains(written), written.constData());
    if (keysAndValues.first() == QLatin1String("file") && keysAndValues.size() == 4)
        QCOMPARE(written.size(), 44);
    QVERIFY(!MovieFolder::writeParams(folder.path() + QStringLiteral("/missing"), hParams));
}

void TstLibrary::chainQuotes_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("expected");
    QTest::addRow("index setting") << QByteArray(R"({ "sout": "index="/m/stream.m3u8",x" })")
                                   << QStringLiteral(R"({ "sout": "index=\"/m/stream.m3u8\",x" })");
    QTest::addRow("dst setting") << QByteArray(R"({ "sout": "x,dst="/m/stream-###.ts"}" })")
                                 << QStringLiteral(R"({ "sout": "x,dst=\"/m/stream-###.ts\"}" })");
    QTest::addRow("usual chain") << QStringLiteral(" \"sout\": \"%1\" ").arg(kChain).prepend(QLatin1Char('{')).append(QLatin1Char('}')).toUtf8()
                                 << QStringLiteral(" \"sout\": \"%1\" ").arg(kEscapedChain).prepend(QLatin1Char('{')).append(QLatin1Char('}'));
    QTest::addRow("letters outside ASCII unchanged") << QByteArray("{ \"file\": \"/home/ann/\xc3\xa9t\xc3\xa9.avi\" }")
                                                     << QStringLiteral("{ \"file\": \"/home/ann/\u00e9t\u00e9.avi\" }");
    QTest::addRow("nothing to rewrite") << QByteArray(R"({ "file": "index=/a.m3u8" })")
                                        << QStringLiteral(R"({ "file": "index=/a.m3u8" })");
    QTest::addRow("missing") << QByteArray() << QString();
}

void TstLibrary::chainQuotes()
{
    // Guards against the chain's index and dst quotes reaching the listing
    // bare, and against other text being changed on the way.
    QFETCH(QByteArray, stored);
    QFETCH(QString, expected);
    QTemporaryDir root;
    const QString sPath = makeMovie(root.path(), QStringLiteral("Film"));
    if (!stored.isNull())
        QVERIFY(writeFile(sPath + QStringLiteral("/params.txt"), stored));
    const Movie movie(sPath);
    QCOMPARE(movie.params(), expected);
    QCOMPARE(movie.status(), QStringLiteral("not processed"));
}

void TstLibrary::statusTable_data()
{
    // name=content; a name ending in "/" is a folder, in "|" a FIFO; name>target is a link
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("logLines");   // after the opening line; %1 is the folder
    QTest::addColumn<bool>("markerAfter");

    const QString sUnfinished = QString::fromLatin1(kUnfinished);
    QTest::addRow("marker alone") << QStringList { "complete.txt=" } << QStringLiteral("complete") << QStringList() << true;
    QTest::addRow("marker beats unfinished playlist")
        << QStringList { "complete.txt=", "stream.m3u8=" + sUnfinished } << QStringLiteral("complete") << QStringList() << true;
    QTest::addRow("finished playlist")
        << QStringList { "stream.m3u8=" + sUnfinished + "#EXT-X-ENDLIST\n" } << QStringLiteral("complete")
        << QStringList { "DEBUG: MOVIE completed", "INFO : MOVIE playlist patched at 109" } << true;
    QTest::addRow("three segments") << QStringList { "stream.m3u8=" + sUnfinished } << QStringLiteral("segments-3")
                                    << QStringList { "DEBUG: MOVIE in progress 3" } << false;
    QTest::addRow("empty playlist") << QStringList { "stream.m3u8=" } << QStringLiteral("segments-0")
                                    << QStringList { "DEBUG: MOVIE in progress 0" } << false;
    QTest::addRow("playlist cannot be opened")
        << QStringList { "stream.m3u8/" } << QStringLiteral("segments-0")
        << QStringList { "ERROR: MOVIE error opening file %1/stream.m3u8", "DEBUG: MOVIE in progress 0" } << false;
    QTest::addRow("params only") << QStringList { "params.txt={}" } << QStringLiteral("not processed") << QStringList() << false;
    QTest::addRow("empty folder") << QStringList() << QStringLiteral("not processed") << QStringList() << false;
    QTest::addRow("capital Complete.txt is no marker")
        << QStringList { "Complete.txt=", "stream.m3u8=" + sUnfinished } << QStringLiteral("segments-3")
        << QStringList { "DEBUG: MOVIE in progress 3" } << false;
    QTest::addRow("capital Complete.txt alone") << QStringList { "Complete.txt=" } << QStringLiteral("not processed")
                                                << QStringList() << false;
    QTest::addRow("failure recorded") << QStringList { "failed.txt=killed\n", "stream.m3u8=" + sUnfinished }
                                      << QStringLiteral("failed") << QStringList() << false;
    QTest::addRow("failure beats finished playlist, which stays unpatched")
        << QStringList { "failed.txt=disk full\n", "stream.m3u8=" + sUnfinished + "#EXT-X-ENDLIST\n" } << QStringLiteral("failed")
        << QStringList() << false;
    QTest::addRow("failure beats marker") << QStringList { "complete.txt=", "failed.txt=" } << QStringLiteral("failed")
                                          << QStringList() << true;
    // What counts as a marker is what the folder's listing names.
    QTest::addRow("a FIFO is no marker") << QStringList { "complete.txt|", "stream.m3u8=" + sUnfinished }
                                         << QStringLiteral("segments-3") << QStringList { "DEBUG: MOVIE in progress 3" }
                                         << false;
    QTest::addRow("a broken link is no marker") << QStringList { "complete.txt>missing", "stream.m3u8=" + sUnfinished }
                                                << QStringLiteral("segments-3")
                                                << QStringList { "DEBUG: MOVIE in progress 3" } << false;
    QTest::addRow("a link to a FIFO is a marker") << QStringList { "pipe|", "complete.txt>pipe" }
                                                  << QStringLiteral("complete") << QStringList() << false;
    QTest::addRow("a folder is a marker") << QStringList { "complete.txt/" } << QStringLiteral("complete")
                                          << QStringList() << false;
}

void TstLibrary::statusTable()
{
    // Guards against a wrong status word, a missing or extra log line, or a
    // marker written where the folder does not call for one.
    QFETCH(QStringList, files);
    QFETCH(QString, status);
    QFETCH(QStringList, logLines);
    QFETCH(bool, markerAfter);
    QTemporaryDir root;
    QHash<QString, QByteArray> contents;
    QStringList fifos;
    QStringList links;
    for (const QString &sFile : files) {
        if (sFile.endsWith(QLatin1Char('/')))
            contents.insert(sFile.chopped(1), QByteArray());
        else if (sFile.endsWith(QLatin1Char('|')))
            fifos << sFile.chopped(1);
        else if (sFile.contains(QLatin1Char('>')))
            links << sFile;
        else
            contents.insert(sFile.section(QLatin1Char('='), 0, 0), QByteArray("") + sFile.section(QLatin1Char('='), 1).toLatin1());
    }
    const QString sPath = makeMovie(root.path(), QStringLiteral("Film"), contents);
    for (const QString &sFifo : std::as_const(fifos))
        QCOMPARE(::mkfifo(QFile::encodeName(sPath + QLatin1Char('/') + sFifo).constData(), 0600), 0);
    for (const QString &sLink : std::as_const(links))
        QVERIFY(QFile::link(sLink.section(QLatin1Char('>'), 1), sPath + QLatin1Char('/') + sLink.section(QLatin1Char('>'), 0, 0)));

    LogCapture log;
    const Movie movie(sPath);
    QCOMPARE(movie.name(), QStringLiteral("Film"));
    QCOMPARE(movie.status(), status);
    QCOMPARE(log.lines().value(0), QStringLiteral("DEBUG: MOVIE new from %1").arg(sPath));
    QStringList expectedLines;
    for (QString sLine : logLines)
        expectedLines << sLine.replace(QStringLiteral("%1"), sPath);
    QCOMPARE(linesAfterOpening(log), expectedLines);
    QCOMPARE(QFileInfo(sPath + QStringLiteral("/complete.txt")).isFile(), markerAfter);
    const QByteArray playlist = contents.value(QStringLiteral("stream.m3u8"));
    QCOMPARE(movie.playlist(), QString::fromLatin1(playlist));
    // Only a completing record patches the playlist.
    if (status != QLatin1String("complete") && QFileInfo(sPath + QStringLiteral("/stream.m3u8")).isFile())
        QCOMPARE(readFile(sPath + QStringLiteral("/stream.m3u8")), playlist);
}

void TstLibrary::playlistPatch_data()
{
    QTest::addColumn<QByteArray>("playlist");
    QTest::addColumn<QByteArray>("patched");
    QTest::addColumn<int>("position");

    QTest::addRow("last ten-second entry") << kUnfinished + "#EXT-X-ENDLIST\n"
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:10,\nstream-001.ts\n"
                      "#EXTINF:10,\nstream-002.ts\n#EXTINF:130,\nstream-003.ts\n#EXT-X-ENDLIST\n")
        << 109;
    QTest::addRow("last entry 9.60 seconds")
        << QByteArray("#EXTM3U\n#EXTINF:10,\nstream-001.ts\n#EXTINF:10,\nstream-002.ts\n#EXTINF:9.60,\nstream-003.ts\n#EXT-X-ENDLIST\n")
        << QByteArray("#EXTM3U\n#EXTINF:10,\nstream-001.ts\n#EXTINF:130,\nstream-002.ts\n#EXTINF:9.60,\nstream-003.ts\n#EXT-X-ENDLIST\n")
        << 34;
    QTest::addRow("no ten-second entry")
        << QByteArray("#EXTM3U\n#EXTINF:9.60,\nstream-001.ts\n#EXT-X-ENDLIST\n")
        << QByteArray("#EXTM3U\n#EXTINF:9.60,\nstream-001.ts\n#EXT-X-ENDLIST\n") << -1;
    QTest::addRow("bytes outside ASCII kept as bytes")
        << QByteArray("#EXTM3U\n#EXT-X-SESSION-DATA:VALUE=\"Caf\xe9\xff\"\n#EXTINF:10,\nstream-001.ts\n#EXT-X-ENDLIST\n")
        << QByteArray("#EXTM3U\n#EXT-X-SESSION-DATA:VALUE=\"Caf\xe9\xff\"\n#EXTINF:130,\nstream-001.ts\n#EXT-X-ENDLIST\n")
        << 42;
    QTest::addRow("entry at the very end")
        << QByteArray("#EXTM3U\nstream-001.ts\n#EXT-X-ENDLIST\n#EXTINF:10,")
        << QByteArray("#EXTM3U\nstream-001.ts\n#EXT-X-ENDLIST\n#EXTINF:130,\n") << 37;
}

void TstLibrary::playlistPatch()
{
    // Guards against a patch of the wrong entry, a re-encoded playlist, a
    // record that shows the patch too early, or a second patch later on.
    QFETCH(QByteArray, playlist);
    QFETCH(QByteArray, patched);
    QFETCH(int, position);
    QTemporaryDir root;
    const QString sPath = makeMovie(root.path(), QStringLiteral("Film"), { { QStringLiteral("stream.m3u8"), playlist } });
    const QString sPlaylistFile = sPath + QStringLiteral("/stream.m3u8");

    LogCapture log;
    {
        const Movie first(sPath);
        QCOMPARE(first.status(), QStringLiteral("complete"));
        QCOMPARE(first.playlist(), QString::fromLatin1(playlist));
    }
    QCOMPARE(readFile(sPlaylistFile), patched);
    QVERIFY(QFileInfo::exists(sPath + QStringLiteral("/complete.txt")));
    QCOMPARE(readFile(sPath + QStringLiteral("/complete.txt")), QByteArray());
    QCOMPARE(linesAfterOpening(log),
             QStringList({ QStringLiteral("DEBUG: MOVIE completed"), QStringLiteral("INFO : MOVIE playlist patched at %1").arg(position) }));

    log.clear();
    const Movie second(sPath);
    QCOMPARE(second.status(), QStringLiteral("complete"));
    QCOMPARE(second.playlist(), QString::fromLatin1(patched));
    QCOMPARE(readFile(sPlaylistFile), patched);
    QCOMPARE(linesAfterOpening(log), QStringList());
}

void TstLibrary::markerNotCreatable()
{
    // Guards against a playlist patched again at every scan when the marker
    // file cannot be written: each scan would move "130" one entry up.
    QTemporaryDir root;
    const QByteArray playlist = kUnfinished + "#EXT-X-ENDLIST\n";
    const QString sPath = makeMovie(root.path(), QStringLiteral("Film"), { { QStringLiteral("stream.m3u8"), playlist } });
    // A dangling link is no listed entry, and nothing can be created
    // through it: even root cannot write into a missing folder.
    QVERIFY(QFile::link(QStringLiteral("missing-folder/complete.txt"), sPath + QStringLiteral("/complete.txt")));

    LogCapture log;
    for (int iScan = 0; iScan < 2; ++iScan) {
        log.clear();
        const Movie movie(sPath);
        QCOMPARE(movie.status(), QStringLiteral("complete"));
        QCOMPARE(readFile(sPath + QStringLiteral("/stream.m3u8")), playlist);
        QCOMPARE(linesAfterOpening(log),
                 QStringList({ QStringLiteral("DEBUG: MOVIE completed"),
                               QStringLiteral("ERROR: MOVIE error creating file %1/complete.txt").arg(sPath) }));
    }
}

void TstLibrary::moviesListed()
{
    // Guards against hidden folders or plain files turning up as movies, and
    // against links to folders being left out.
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    makeMovie(root.path(), QStringLiteral("Film"));
    makeMovie(root.path(), QStringLiteral(".cache"));
    QVERIFY(writeFile(root.path() + QStringLiteral("/notes.txt"), "x"));
    QVERIFY(writeFile(root.path() + QStringLiteral("/.hidden.txt"), "x"));
    QVERIFY(QFile::link(elsewhere.path(), root.path() + QStringLiteral("/Linked")));
    QVERIFY(QFile::link(root.path() + QStringLiteral("/notes.txt"), root.path() + QStringLiteral("/LinkedFile")));

    MovieCatalogue handler(root.path());
    QList<QString> names = handler.movieNames();
    std::sort(names.begin(), names.end());
    QCOMPARE(names, QList<QString>({ QStringLiteral("Film"), QStringLiteral("Linked") }));

    MovieCatalogue missing(root.path() + QStringLiteral("/nothing"));
    QVERIFY(missing.movieNames().isEmpty());
    QCOMPARE(missing.listing(), QStringLiteral("{\"movies\": [ \n\n] } \n"));
}

void TstLibrary::rescan()
{
    // Guards against a scan that serves a stale folder listing, keeps records
    // of removed folders, or leaves the previous scan's records alive.
    QTemporaryDir root;
    makeMovie(root.path(), QStringLiteral("Old"));
    MovieCatalogue handler(root.path());
    QCOMPARE(handler.movieNames(), QList<QString>({ QStringLiteral("Old") }));
    const QPointer<Movie> pOld = handler.movie(QStringLiteral("Old"));
    QVERIFY(pOld);

    QVERIFY(QDir(root.path() + QStringLiteral("/Old")).removeRecursively());
    makeMovie(root.path(), QStringLiteral("New"));
    const QString sListing = handler.listing();
    QCOMPARE(handler.movieNames(), QList<QString>({ QStringLiteral("New") }));
    QVERIFY(sListing.contains(QStringLiteral("\"name\": \"New\"")));
    QVERIFY(!sListing.contains(QStringLiteral("\"name\": \"Old\"")));
    QVERIFY(!pOld);
    QVERIFY(!handler.movie(QStringLiteral("Old")));

    handler.updateMovies();
    QCOMPARE(handler.movieNames(), QList<QString>({ QStringLiteral("New") }));
}

void TstLibrary::lookupDoesNotScan()
{
    // Guards against a lookup that scans (the playlist endpoint must serve
    // the last scan) or that adds an entry for an unknown name.
    QTemporaryDir root;
    makeMovie(root.path(), QStringLiteral("Film"));
    MovieCatalogue handler(root.path());
    const QPointer<Movie> pFilm = handler.movie(QStringLiteral("Film"));
    QVERIFY(pFilm);
    QCOMPARE(pFilm->name(), QStringLiteral("Film"));

    makeMovie(root.path(), QStringLiteral("Later"));
    QVERIFY(!handler.movie(QStringLiteral("Later")));
    QVERIFY(!handler.movie(QStringLiteral("Unknown")));
    QVERIFY(!handler.movie(QString()));
    QCOMPARE(handler.movieNames(), QList<QString>({ QStringLiteral("Film") }));
    QVERIFY(pFilm);
}

void TstLibrary::currentMovieFollowsDisk()
{
    // Guards against a player of a running transcode that gets the playlist
    // of the last scan for as long as nothing scans, and against a movie
    // made since that scan being unknown to it.
    QTemporaryDir root;
    const QString sFilm = makeMovie(root.path(), QStringLiteral("Film"),
                                    { { QStringLiteral("params.txt"), "{}" }, { QStringLiteral("stream.m3u8"), kUnfinished } });
    MovieCatalogue handler(root.path());
    handler.setSettleTime(0);
    QCOMPARE(handler.currentMovie(QStringLiteral("Film"))->status(), QStringLiteral("segments-3"));

    const QByteArray grown = kUnfinished + "#EXTINF:10,\nstream-004.ts\n";
    QVERIFY(writeFile(sFilm + QStringLiteral("/stream.m3u8"), grown));
    Movie *pFilm = handler.currentMovie(QStringLiteral("Film"));
    QCOMPARE(pFilm->status(), QStringLiteral("segments-4"));
    QCOMPARE(pFilm->playlist(), QString::fromLatin1(grown));
    QVERIFY(pFilm->lists(QStringLiteral("stream-004.ts")));
    // Unchanged: the same record.
    QCOMPARE(handler.currentMovie(QStringLiteral("Film")), pFilm);
    // The listing follows too.
    QVERIFY(handler.listing().contains(QStringLiteral("\"segments-4\"")));

    QVERIFY(writeFile(sFilm + QStringLiteral("/failed.txt"), "killed\n"));
    QCOMPARE(handler.currentMovie(QStringLiteral("Film"))->status(), QStringLiteral("failed"));

    makeMovie(root.path(), QStringLiteral("Later"));
    QVERIFY(handler.currentMovie(QStringLiteral("Later")));
    QVERIFY(!handler.currentMovie(QStringLiteral("Unknown")));
}

void TstLibrary::listingBytes_data()
{
    QTest::addColumn<int>("movies");
    QTest::addRow("none") << 0;
    QTest::addRow("one") << 1;
    QTest::addRow("two") << 2;
}

void TstLibrary::listingBytes()
{
    // Guards against any change of the listing's bytes that clients parse:
    // blanks, line ends, separators, the escaped chain quotes.
    QFETCH(int, movies);
    QTemporaryDir root;
    const QByteArray params = R"({ "file": "/home/ann/a.avi" ,  "sout": ")" + kChain.toUtf8() + R"(" })";
    const QString sListedParams = R"({ "file": "/home/ann/a.avi" ,  "sout": ")" + kEscapedChain + R"(" })";
    QHash<QString, QString> expectedEntries;
    if (movies >= 1) {
        makeMovie(root.path(), QStringLiteral("Film"), { { QStringLiteral("params.txt"), params }, { QStringLiteral("complete.txt"), "" } });
        expectedEntries.insert(QStringLiteral("Film"), entryText(QStringLiteral("Film"), QStringLiteral("complete"), sListedParams));
    }
    if (movies >= 2) {
        makeMovie(root.path(), QStringLiteral("Other"), { { QStringLiteral("params.txt"), params },
                                                          { QStringLiteral("stream.m3u8"), kUnfinished.left(109) } });
        expectedEntries.insert(QStringLiteral("Other"), entryText(QStringLiteral("Other"), QStringLiteral("segments-2"), sListedParams));
    }

    MovieCatalogue handler(root.path());
    const QString sListing = handler.listing();
    QStringList entries;
    for (const QString &sName : handler.movieNames())
        entries << expectedEntries.value(sName);
    QCOMPARE(entries.size(), movies);
    QCOMPARE(sListing, QStringLiteral("{\"movies\": [ \n") + entries.join(QStringLiteral(", \n")) + QStringLiteral("\n] } \n"));
    QVERIFY(StrictJson::isValid(sListing));
}

void TstLibrary::listingAlwaysJson_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("keysAndValues"); // written through the params writer
    QTest::addColumn<QByteArray>("rawParams");      // written as bytes when not null
    QTest::addColumn<QString>("expectedParams");    // the exact listed value, when not null
    QTest::addColumn<int>("entries");

    QTest::addRow("usual chain, blanks in the path")
        << QStringLiteral("My Film") << QStringList { "file", "/home/ann/My Films/a b.avi", "vb", "800", "sout", kChain }
        << QByteArray() << QString() << 3;
    QTest::addRow("double quotes") << QStringLiteral("Say \"Hi\"") << QStringList { "file", "/home/ann/say \"hi\".avi", "vb", "800" }
                                   << QByteArray() << QString() << 2;
    QTest::addRow("backslashes") << QStringLiteral("back\\slash\\")
                                 << QStringList { "file", "C:\\films\\", "sout", "index=\\\"x.m3u8\\\"" } << QByteArray() << QString() << 2;
    QTest::addRow("escaped quote stored literally")
        << QStringLiteral("Film") << QStringList { "file", "a\\\"b" } << QByteArray()
        << QStringLiteral(R"({ "file": "a\\\"b" })") << 1;
    QTest::addRow("control characters") << QStringLiteral("tab\there\nline\x01")
                                        << QStringList { "file", "/home/ann/a\tb\x1f.avi", "vb", "800" } << QByteArray() << QString() << 2;
    QTest::addRow("DEL and C1 controls") << QStringLiteral("del\x7f nel\u0085 csi\u009b")
                                         << QStringList { "file", QStringLiteral("/home/ann/a\x7f\u0085\u009f.avi") }
                                         << QByteArray() << QString() << 1;
    QTest::addRow("letters outside ASCII") << QStringLiteral("Caf\u00e9 \u65e5\u672c \U0001F3AC")
                                           << QStringList { "file", QStringLiteral("/home/ann/\u00dcn\u00efc\u00f6d\u00e9 \u65e5.avi") }
                                           << QByteArray() << QString() << 1;
    QTest::addRow("missing params.txt") << QStringLiteral("Film") << QStringList() << QByteArray() << QStringLiteral("{}") << 0;
    QTest::addRow("empty params.txt") << QStringLiteral("Film") << QStringList() << QByteArray("") << QStringLiteral("{}") << 0;
    QTest::addRow("not an object") << QStringLiteral("Film") << QStringList() << QByteArray("vb=800\n") << QStringLiteral("{}") << 0;
    QTest::addRow("JSON list") << QStringLiteral("Film") << QStringList() << QByteArray("[1, 2]") << QStringLiteral("{}") << 0;
    const QByteArray paddedParams = "{ \"file\": \"" + QByteArray(65536 - 14, 'a') + "\" }";
    QTest::addRow("params.txt of 64 KiB") << QStringLiteral("Film") << QStringList() << paddedParams
                                          << QString::fromLatin1(paddedParams) << 1;
    QTest::addRow("params.txt over 64 KiB is unreadable")
        << QStringLiteral("Film") << QStringList() << QByteArray(paddedParams).insert(14, 'a') << QStringLiteral("{}") << 0;
    QTest::addRow("hand-written object, lenient syntax")
        << QStringLiteral("Film") << QStringList() << QByteArray("{\"vb\": 1., \"file\": \"\\q\t\"}")
        << QStringLiteral(R"({"file":"q\t","vb":1})") << 2;
}

void TstLibrary::listingAlwaysJson()
{
    // Guards against one odd folder name or params.txt making the whole
    // listing unreadable to a client's JSON parser, or changing its values.
    QFETCH(QString, name);
    QFETCH(QStringList, keysAndValues);
    QFETCH(QByteArray, rawParams);
    QFETCH(QString, expectedParams);
    QFETCH(int, entries);
    QTemporaryDir root;
    const QString sPath = makeMovie(root.path(), name);
    makeMovie(root.path(), QStringLiteral("Plain"));
    QHash<QString, QString> hParams;
    for (int i = 0; i + 1 < keysAndValues.size(); i += 2)
        hParams.insert(keysAndValues.at(i), keysAndValues.at(i + 1));
    if (!hParams.isEmpty())
        QVERIFY(MovieFolder::writeParams(sPath, hParams));
    else if (!rawParams.isNull())
        QVERIFY(writeFile(sPath + QStringLiteral("/params.txt"), rawParams));

    MovieCatalogue handler(root.path());
    const QString sListing = handler.listing();
    QVERIFY2(StrictJson::isValid(sListing), qPrintable(sListing));

    const QJsonArray movies = QJsonDocument::fromJson(sListing.toUtf8()).object().value(QStringLiteral("movies")).toArray();
    QCOMPARE(movies.size(), 2);
    QJsonObject movie;
    for (const QJsonValue &value : movies) {
        if (value.toObject().value(QStringLiteral("name")).toString() == name)
            movie = value.toObject();
    }
    QCOMPARE(movie.value(QStringLiteral("name")).toString(), name);
    QCOMPARE(movie.value(QStringLiteral("status")).toString(), QStringLiteral("not processed"));
    const QJsonObject params = movie.value(QStringLiteral("params")).toObject();
    QCOMPARE(params.size(), entries);
    for (auto it = hParams.cbegin(); it != hParams.cend(); ++it)
        QCOMPARE(params.value(it.key()).toString(), it.value());
    if (!expectedParams.isNull())
        QVERIFY(sListing.contains(QStringLiteral(" \"params\": %1  }").arg(expectedParams)));

    // The stored file keeps its own format whatever the listing shows.
    if (!hParams.isEmpty())
        QCOMPARE(readFile(sPath + QStringLiteral("/params.txt")), MovieFolder::paramsText(hParams).toUtf8());
}

void TstLibrary::changesInNextListing_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("watched");
    QTest::addColumn<QStringList>("entries"); // name, status, params for each movie listed after the change
    QTest::addColumn<int>("reads");           // records read again by the scan after the change

    const QString sParams = QStringLiteral(R"({ "vb": "800" })");
    for (const bool bWatched : { true, false }) {
        const char *pMode = bWatched ? "watched" : "stamps only";
        QTest::addRow("nothing, %s", pMode) << QString() << bWatched << QStringList { "Film", "segments-3", sParams } << 0;
        QTest::addRow("new movie, %s", pMode)
            << "new movie" << bWatched << QStringList { "Film", "segments-3", sParams, "Other", "not processed", "{}" } << 1;
        QTest::addRow("new segment, %s", pMode) << "new segment" << bWatched << QStringList { "Film", "segments-4", sParams } << 1;
        QTest::addRow("completion, %s", pMode) << "completion" << bWatched << QStringList { "Film", "complete", sParams } << 1;
        QTest::addRow("deleted folder, %s", pMode) << "deleted folder" << bWatched << QStringList() << 0;
        QTest::addRow("changed params.txt, %s", pMode)
            << "changed params" << bWatched << QStringList { "Film", "segments-3", R"({ "vb": "1200" })" } << 1;
        QTest::addRow("same-size playlist, newer time, %s", pMode)
            << "same-size playlist" << bWatched << QStringList { "Film", "segments-2", sParams } << 1;
        QTest::addRow("folder replaced, %s", pMode)
            << "replaced folder" << bWatched << QStringList { "Film", "segments-3", R"({ "vb": "900" })" } << 1;
        QTest::addRow("failure recorded, %s", pMode) << "failure" << bWatched << QStringList { "Film", "failed", sParams } << 1;
    }
}

void TstLibrary::changesInNextListing()
{
    // Guards against a catalogue that serves a remembered record after its
    // folder changed, whether the change is reported by a watch or only seen
    // in the files' stamps, and against one that reads unchanged folders.
    QFETCH(QString, change);
    QFETCH(bool, watched);
    QFETCH(QStringList, entries);
    QFETCH(int, reads);
    QTemporaryDir root;
    const QDateTime past = QDateTime::currentDateTime().addSecs(-3600);
    const QString sFilm = makeMovie(root.path(), QStringLiteral("Film"),
                                    { { QStringLiteral("params.txt"), R"({ "vb": "800" })" }, { QStringLiteral("stream.m3u8"), kUnfinished } });
    QVERIFY(setModified(sFilm + QStringLiteral("/params.txt"), past));
    QVERIFY(setModified(sFilm + QStringLiteral("/stream.m3u8"), past));

    MovieCatalogue handler(root.path());
    handler.setWatching(watched);
    handler.setSettleTime(0);
    handler.updateMovies();
    const QPointer<Movie> pBefore = handler.movie(QStringLiteral("Film"));

    const QByteArray finished = kUnfinished + "#EXT-X-ENDLIST\n";
    if (change == QLatin1String("new movie")) {
        makeMovie(root.path(), QStringLiteral("Other"));
    } else if (change == QLatin1String("new segment")) {
        QVERIFY(writeFile(sFilm + QStringLiteral("/stream.m3u8"), kUnfinished + "#EXTINF:10,\nstream-004.ts\n"));
    } else if (change == QLatin1String("completion")) {
        QVERIFY(writeFile(sFilm + QStringLiteral("/stream.m3u8"), finished));
    } else if (change == QLatin1String("deleted folder")) {
        QVERIFY(QDir(sFilm).removeRecursively());
    } else if (change == QLatin1String("changed params")) {
        QVERIFY(writeFile(sFilm + QStringLiteral("/params.txt"), R"({ "vb": "1200" })"));
    } else if (change == QLatin1String("same-size playlist")) {
        QVERIFY(writeFile(sFilm + QStringLiteral("/stream.m3u8"), QByteArray(kUnfinished).replace("stream-003", "xtream-003")));
        QVERIFY(setModified(sFilm + QStringLiteral("/stream.m3u8"), past.addSecs(1800)));
    } else if (change == QLatin1String("failure")) {
        QVERIFY(writeFile(sFilm + QStringLiteral("/failed.txt"), "killed\n"));
    } else if (change == QLatin1String("replaced folder")) {
        // Made beside the old one, so that it cannot reuse its inode, with
        // files of the same sizes and times.
        const QString sNew = makeMovie(root.path(), QStringLiteral(".new"),
                                       { { QStringLiteral("params.txt"), R"({ "vb": "900" })" }, { QStringLiteral("stream.m3u8"), kUnfinished } });
        QVERIFY(setModified(sNew + QStringLiteral("/params.txt"), past));
        QVERIFY(setModified(sNew + QStringLiteral("/stream.m3u8"), past));
        QVERIFY(QDir(sFilm).removeRecursively());
        QVERIFY(QDir(root.path()).rename(QStringLiteral(".new"), QStringLiteral("Film")));
    }

    LogCapture log;
    const QString sListing = handler.listing();
    QHash<QString, QString> expected;
    for (qsizetype i = 0; i + 2 < entries.size(); i += 3)
        expected.insert(entries.at(i), entryText(entries.at(i), entries.at(i + 1), entries.at(i + 2)));
    QCOMPARE(handler.movieNames().size(), expected.size());
    QCOMPARE(sListing, listingText(handler, expected));
    QCOMPARE(log.lines().filter(QStringLiteral("DEBUG: MOVIE new from ")).size(), reads);
    // An unchanged movie keeps its record; a changed one gets a new record.
    const bool bKept = change.isEmpty() || change == QLatin1String("new movie");
    QCOMPARE(!pBefore.isNull(), bKept);
    if (bKept)
        QCOMPARE(pBefore.data(), handler.movie(QStringLiteral("Film")));

    if (change == QLatin1String("completion")) {
        // The record that completes serves the playlist as VLC left it; the
        // next scan serves the patched one, and the one after reads nothing.
        QCOMPARE(handler.movie(QStringLiteral("Film"))->playlist(), QString::fromLatin1(finished));
        handler.updateMovies();
        QVERIFY(handler.movie(QStringLiteral("Film"))->playlist().contains(QStringLiteral("#EXTINF:130,")));
        log.clear();
        QCOMPARE(handler.listing(), sListing);
        QCOMPARE(log.lines(), QStringList());
    }
}

void TstLibrary::foldersMoved_data()
{
    QTest::addColumn<QString>("move");
    QTest::addColumn<bool>("watched");
    QTest::addColumn<QStringList>("names");
    for (const bool bWatched : { true, false }) {
        const char *pMode = bWatched ? "watched" : "stamps only";
        QTest::addRow("target of a linked movie removed, %s", pMode)
            << "target removed" << bWatched << QStringList { "Film" };
        QTest::addRow("root folder replaced, %s", pMode)
            << "root replaced" << bWatched << QStringList { "Later", "New" };
    }
}

void TstLibrary::foldersMoved()
{
    // Guards against a catalogue that keeps watching a folder that moved away
    // from its path: it would list a broken link as a movie, or miss every
    // change in a root folder put in place of the old one.
    QFETCH(QString, move);
    QFETCH(bool, watched);
    QFETCH(QStringList, names);
    QTemporaryDir parent;
    QTemporaryDir elsewhere;
    const QString sRoot = parent.filePath(QStringLiteral("Root"));
    makeMovie(sRoot, QStringLiteral("Film"));
    makeMovie(elsewhere.path(), QStringLiteral("Target"));
    QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("Target")), sRoot + QStringLiteral("/Linked")));
    MovieCatalogue handler(sRoot);
    handler.setWatching(watched);
    handler.setSettleTime(0);
    handler.updateMovies();

    if (move == QLatin1String("target removed")) {
        QVERIFY(QDir(elsewhere.filePath(QStringLiteral("Target"))).removeRecursively());
    } else {
        QVERIFY(QDir(parent.path()).rename(QStringLiteral("Root"), QStringLiteral("Old")));
        makeMovie(sRoot, QStringLiteral("New"));
        handler.updateMovies();
        makeMovie(sRoot, QStringLiteral("Later"));
    }
    handler.updateMovies();
    QList<QString> listed = handler.movieNames();
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, names);
}

void TstLibrary::reportsLost()
{
    // Guards against a change missed when the kernel's queue of reports
    // overflowed: the scan after it must compare every folder's stamps.
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    QVERIFY(limit.open(QIODevice::ReadOnly));
    const int iQueue = limit.readAll().trimmed().toInt();
    if (iQueue <= 0 || iQueue > 1000000)
        QSKIP("no inotify queue limit small enough to overflow");
    QTemporaryDir root;
    const QString sFilm = makeMovie(root.path(), QStringLiteral("Film"),
                                    { { QStringLiteral("params.txt"), R"({ "vb": "800" })" }, { QStringLiteral("a.ts"), "" }, { QStringLiteral("b.ts"), "" } });
    const QString sOther = makeMovie(root.path(), QStringLiteral("Other"), { { QStringLiteral("params.txt"), "{}" } });
    MovieCatalogue handler(root.path());
    // Read again with stamps that are trusted at once.
    handler.setSettleTime(0);
    for (const QString &sFolder : { sFilm, sOther })
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(sFolder + QStringLiteral("/params.txt")).constData(), nullptr, 0), 0);
    handler.updateMovies();
    const QPointer<Movie> pOther = handler.movie(QStringLiteral("Other"));
    const quint64 iOtherGeneration = handler.changeGeneration(QStringLiteral("Other"));
    QVERIFY(iOtherGeneration != 0);
    // Reports on two files in turn are never merged.
    const QByteArray a = QFile::encodeName(sFilm + QStringLiteral("/a.ts"));
    const QByteArray b = QFile::encodeName(sFilm + QStringLiteral("/b.ts"));
    for (int i = 0; i <= iQueue; ++i)
        QCOMPARE(::utimensat(AT_FDCWD, (i % 2 ? a : b).constData(), nullptr, 0), 0);
    QVERIFY(writeFile(sFilm + QStringLiteral("/params.txt"), R"({ "vb": "1200" })"));
    QVERIFY(handler.listing().contains(QStringLiteral(R"({ "vb": "1200" })")));
    // Unchanged stamps still spare a folder, but what was read from it
    // beside the record may have changed unreported.
    QVERIFY(pOther && pOther == handler.movie(QStringLiteral("Other")));
    QVERIFY(handler.changeGeneration(QStringLiteral("Other")) != iOtherGeneration);
}

void TstLibrary::repeatedScanTiming()
{
    // Guards against a scan that reads every movie folder again: with 1,000
    // unchanged movies that takes far longer than the bound.
    QTemporaryDir root;
    const QByteArray params = R"({ "file": "/home/ann/a.avi" ,  "sout": ")" + kChain.toUtf8() + R"(" })";
    const QByteArray playlist = kUnfinished + "#EXT-X-ENDLIST\n";
    for (int i = 0; i < 1000; ++i) {
        makeMovie(root.path(), QStringLiteral("Movie %1").arg(i, 4, 10, QLatin1Char('0')),
                  { { QStringLiteral("params.txt"), params }, { QStringLiteral("stream.m3u8"), playlist }, { QStringLiteral("complete.txt"), "" } });
    }
    QElapsedTimer timer;
    timer.start();
    MovieCatalogue handler(root.path());
    QCOMPARE(handler.movieNames().size(), 1000);
    const double dFirst = timer.nsecsElapsed() / 1e6;
    QList<double> repeated;
    for (int i = 0; i < 5; ++i) {
        timer.restart();
        QCOMPARE(handler.listing().count(QStringLiteral("\"status\": \"complete\"")), 1000);
        repeated << timer.nsecsElapsed() / 1e6;
    }
    std::sort(repeated.begin(), repeated.end());
    qInfo("1,000 movies: first scan %.1f ms, repeated movies listing %.2f ms (median of 5)", dFirst, repeated.at(2));
    QVERIFY2(repeated.at(2) < 50, qPrintable(QString::number(repeated.at(2))));
}

void TstLibrary::firstScanFromEventLoop()
{
    // Guards against a first scan that holds up its caller (a server over a
    // large root that answers nothing for seconds after it starts), and
    // against one that never ends, ends twice or leaves a movie unread.
    QTemporaryDir root;
    makeFinishedMovies(root.path(), 600, false);
    auto *pLog = new LogCapture;
    MovieCatalogue handler(root.path());
    QSignalSpy scanned(&handler, &MovieCatalogue::scanned);
    QVERIFY(!handler.isScanned());
    QCOMPARE(pLog->lines().filter(QStringLiteral("DEBUG: MOVIE new from ")).size(), 0);
    // The scan's thousands of log lines would bury the figures below.
    delete pLog;

    // Other work gets turns of the event loop while the scan runs: the
    // longest turn is what a request that came meanwhile waits at most.
    int iTurns = 0;
    qint64 iLongestTurn = 0;
    QElapsedTimer turn;
    turn.start();
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, &handler, [&]() {
        ++iTurns;
        iLongestTurn = qMax(iLongestTurn, turn.restart());
    });
    ticker.start(0);
    QTRY_VERIFY_WITH_TIMEOUT(handler.isScanned(), 60000);
    ticker.stop();
    qInfo("600 movies: first scan in %d turns of the event loop, longest %lld ms", iTurns, iLongestTurn);
    QVERIFY2(iTurns >= 3, qPrintable(QString::number(iTurns)));

    QCOMPARE(scanned.size(), 1);
    // Every record was read, and completed its movie.
    for (int i = 0; i < 600; ++i)
        QVERIFY(QFileInfo::exists(root.filePath(QStringLiteral("Movie %1/complete.txt").arg(i, 4, 10, QLatin1Char('0')))));
    QCOMPARE(handler.listing().count(QStringLiteral("\"status\": \"complete\"")), 600);
    QTest::qWait(50);
    QCOMPARE(scanned.size(), 1);
}

void TstLibrary::answersDuringFirstScan_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("ends"); // the call ends the first scan
    QTest::addRow("lookup") << "lookup" << false;
    QTest::addRow("current movie") << "current" << false;
    QTest::addRow("lookup of an unknown name") << "lookup unknown" << false;
    QTest::addRow("current movie of an unknown name") << "current unknown" << true;
    QTest::addRow("listing") << "listing" << true;
    QTest::addRow("names") << "names" << true;
    QTest::addRow("scan") << "scan" << true;
}

void TstLibrary::answersDuringFirstScan()
{
    // Guards against a wrong or empty answer to a caller that comes before
    // the first scan has ended (before its first slice, or between two), and
    // against a lookup that waits for the whole scan or reads a folder twice.
    QFETCH(QString, call);
    QFETCH(bool, ends);
    // Marked complete already: no record writes to its folder, so no later
    // scan reads a folder again.
    const QTemporaryDir &root = m_completeRoot;
    if (!m_bCompleteRootMade)
        makeFinishedMovies(root.path(), 400, true);
    m_bCompleteRootMade = true;
    for (const bool bBetweenSlices : { false, true }) {
        LogCapture log;
        MovieCatalogue handler(root.path());
        QSignalSpy scanned(&handler, &MovieCatalogue::scanned);
        if (bBetweenSlices) {
            // One turn of the event loop: the first slice, not the whole scan.
            QCoreApplication::processEvents();
            QVERIFY(log.lines().filter(QStringLiteral("DEBUG: MOVIE new from ")).size() > 0);
            QVERIFY(!handler.isScanned());
        }
        const qsizetype iReadBefore = log.lines().filter(QStringLiteral("DEBUG: MOVIE new from ")).size();
        const QString sLast = QStringLiteral("Movie 0399");
        if (call == QLatin1String("lookup")) {
            const Movie *pMovie = handler.movie(sLast);
            QVERIFY(pMovie);
            QCOMPARE(pMovie->status(), QStringLiteral("complete"));
        } else if (call == QLatin1String("current")) {
            const Movie *pMovie = handler.currentMovie(sLast);
            QVERIFY(pMovie);
            QCOMPARE(pMovie->status(), QStringLiteral("complete"));
        } else if (call == QLatin1String("lookup unknown")) {
            QVERIFY(!handler.movie(QStringLiteral("Unknown")));
        } else if (call == QLatin1String("current unknown")) {
            // Looked for with a scan, as for a folder made since the last one.
            QVERIFY(!handler.currentMovie(QStringLiteral("Unknown")));
        } else if (call == QLatin1String("listing")) {
            QCOMPARE(handler.listing().count(QStringLiteral("\"status\": \"complete\"")), 400);
        } else if (call == QLatin1String("names")) {
            QCOMPARE(handler.movieNames().size(), 400);
        } else {
            handler.updateMovies();
        }
        const qsizetype iReadByCall = log.lines().filter(QStringLiteral("DEBUG: MOVIE new from ")).size() - iReadBefore;
        QCOMPARE(handler.isScanned(), ends);
        QCOMPARE(scanned.size(), ends ? 1 : 0);
        if (!ends)
            QCOMPARE(iReadByCall, call == QLatin1String("lookup unknown") ? 0 : 1);

        QTRY_VERIFY_WITH_TIMEOUT(handler.isScanned(), 60000);
        QCOMPARE(scanned.size(), 1);
        // Every movie read once, the one looked up included.
        QCOMPARE(log.lines().filter(QStringLiteral("DEBUG: MOVIE new from ")).size(), 400);
        QCOMPARE(handler.movieNames().size(), 400);
        QCOMPARE(handler.listing().count(QStringLiteral("\"status\": \"complete\"")), 400);
    }
}

void TstLibrary::serverCatalogue()
{
    // Guards against a server without a catalogue while it runs, one that
    // outlives a stop, or a movies command that does not answer the listing.
    ServerFixture fixture;
    const QString sFinished = makeMovie(fixture.root(), QStringLiteral("Film"),
                                        { { QStringLiteral("stream.m3u8"), kUnfinished + "#EXT-X-ENDLIST\n" },
                                          { QStringLiteral("params.txt"), R"({ "vb": "800" })" } });
    fixture.restart();
    // The first scan follows by itself once the service has started, and
    // completes finished movies.
    QTRY_VERIFY(QFileInfo::exists(sFinished + QStringLiteral("/complete.txt")));
    const QPointer<MovieCatalogue> pHandler = fixture.server->movies();
    QVERIFY(pHandler);

    const QByteArray response = RawClient::get(fixture.port(), QStringLiteral("/secure?command=movies"));
    const QList<QByteArray> header = RawClient::headerLines(response);
    QCOMPARE(header.value(2), QByteArray("Content-Type: text/html;charset=UTF-8"));
    QCOMPARE(RawClient::body(response),
             (QStringLiteral("{\"movies\": [ \n")
              + entryText(QStringLiteral("Film"), QStringLiteral("complete"), QStringLiteral(R"({ "vb": "800" })"))
              + QStringLiteral("\n] } \n"))
                 .toUtf8());

    fixture.server->stopServer();
    QVERIFY(!fixture.server->movies());
    QVERIFY(!pHandler);
}

// What an encoder wrote counts as a segment only when it is whole: never an
// empty file, or one cut short by a crash.
void TstLibrary::wholeSegments_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    QByteArray packet(188, '\xff');
    packet[0] = 0x47;
    QTest::newRow("one packet") << packet << true;
    QTest::newRow("many packets") << packet.repeated(50) << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("cut inside a packet") << packet.repeated(3).left(188 * 2 + 100) << false;
    QTest::newRow("no sync byte") << QByteArray(188 * 2, 'x') << false;
    QTest::newRow("last packet without sync") << packet + QByteArray(188, '\0') << false;
}

void TstLibrary::wholeSegments()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QTemporaryDir dir;
    const QString sPath = dir.filePath("stream-001.ts");
    QFile file(sPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QCOMPARE(MovieFiles::isWholeSegment(sPath), whole);
    // A folder or nothing at all is no segment.
    QVERIFY(!MovieFiles::isWholeSegment(dir.path()));
    QVERIFY(!MovieFiles::isWholeSegment(dir.filePath("stream-002.ts")));
}

void TstLibrary::leftovers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("leftover");
    QTest::newRow("encoder's segment") << "stream-004.ts.tmp" << true;
    QTest::newRow("encoder's playlist") << "run.m3u8.tmp" << true;
    QTest::newRow("whole-file write") << "position.json.aB3xQz" << true;
    QTest::newRow("plan being written") << "whole.m3u8.Qq1234" << true;
    QTest::newRow("segment") << "stream-004.ts" << false;
    QTest::newRow("position") << "position.json" << false;
    QTest::newRow("params") << "params.txt" << false;
    QTest::newRow("another ending") << "notes.json.bak" << false;
}

void TstLibrary::leftovers()
{
    QFETCH(QString, name);
    QFETCH(bool, leftover);
    QCOMPARE(MovieFiles::isLeftover(name), leftover);
}

REELBEAM_TEST_MAIN(TstLibrary)
#include "tst_library.moc"
