/*
 * Sends raw HTTP requests, many of them malformed or hostile, to a media server running in this
 * process, then checks the reply, the captured log and the files on disk. Qt Test calls init() and
 * cleanup() around each data row, so a row starts with a new root and a new outside folder and
 * cannot see what an earlier row changed. Each _data() function fills the table for the test of
 * the same name, which swaps placeholders for the row's real paths before sending. A LogCapture
 * has to exist before the request whose log lines it should hold, and a changed root setting is
 * followed by a restart of the fixture.
 */
#include "app/startup.h"
#include "logcapture.h"
#include "rawclient.h"
#include "serverfixture.h"
#include "service/mediaserver.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

namespace {

// Percent-encodes everything except letters, digits and "-._~", so a "&", "=", "#" or "+" inside a
// value cannot end or split the query parameter. "Tom & Jerry" becomes "Tom%20%26%20Jerry".
QByteArray encoded(const QString &sText)
{
    return QUrl::toPercentEncoding(sText);
}

// The two contents differ so that comparing a body with kSegment also shows which file it came
// from.
const QByteArray kSecret = "secret bytes outside the root\n";
const QByteArray kSegment = "segment bytes inside the root\n";

} // namespace

// The server in this process with a root folder of its own, and beside it
// a folder outside the root that holds what a hostile peer is after.
class TestHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void segmentRefusals_data();
    void segmentRefusals();
    void missingSegmentAnswered();
    void segmentsInsideStillServed_data();
    void segmentsInsideStillServed();
    void playlistRefusals_data();
    void playlistRefusals();
    void deleteRefusals_data();
    void deleteRefusals();
    void deleteNeedsAnAbsoluteRoot_data();
    void deleteNeedsAnAbsoluteRoot();
    void createRefusals_data();
    void createRefusals();
    void createWithoutUsableRoot_data();
    void createWithoutUsableRoot();
    void oddFileNamesGetSafeFolders_data();
    void oddFileNamesGetSafeFolders();
    void requestLogIsOneLine_data();
    void requestLogIsOneLine();

private:
    // Both objects are owned here, made in init() and deleted in cleanup(); the two path strings
    // are only meaningful between those calls.
    ServerFixture *m_pFixture = nullptr;
    QTemporaryDir *m_pOutside = nullptr;
    QString m_sRoot;
    QString m_sOutside;
};

void TestHostile::init()
{
    m_pOutside = new QTemporaryDir;
    m_sOutside = m_pOutside->path();
    QVERIFY(TestFiles::write(m_sOutside + "/secret.ts", kSecret));
    QVERIFY(TestFiles::write(m_sOutside + "/deep/secret.ts", kSecret));
    // The empty file is there to bring deep/deeper into being, the folder that the Linked entry in
    // the root points to. Its parent holds a secret.ts, which is what a dot dot taken after
    // following that link arrives at.
    QVERIFY(TestFiles::write(m_sOutside + "/deep/deeper/placeholder", ""));

    m_pFixture = new ServerFixture;
    m_sRoot = m_pFixture->root();
    QVERIFY(TestFiles::write(m_sRoot + "/Film/stream-001.ts", kSegment));
    QVERIFY(TestFiles::write(m_sRoot + "/Film/stream.m3u8", "#EXTM3U\n#EXTINF:10,\nstream-001.ts\n#EXT-X-ENDLIST\n"));
    // Links out of the root: one file inside a movie, one whole movie folder.
    QVERIFY(QFile::link(m_sOutside + "/secret.ts", m_sRoot + "/Film/stream-002.ts"));
    QVERIFY(QFile::link(m_sOutside + "/deep/deeper", m_sRoot + "/Linked"));
    // Opening a FIFO for reading normally waits until some process opens it for writing. Nothing
    // here does, so a plain open in the server would hang on this name.
    QCOMPARE(::mkfifo(QFile::encodeName(m_sRoot + "/Film/stream-003.ts").constData(), 0600), 0);
    // A folder whose name ends like a segment gets past a check of the extension alone.
    QVERIFY(QDir().mkpath(m_sRoot + "/Film/folder.ts"));
    // Comes last so that the restarted server meets the finished tree.
    m_pFixture->restart();
}

void TestHostile::cleanup()
{
    // The server goes before the outside folder that links in its root point to. Resetting both
    // pointers matters because a failing QVERIFY returns from init() at once: a later delete then
    // meets null, which does nothing, and not a stale address.
    delete m_pFixture;
    m_pFixture = nullptr;
    delete m_pOutside;
    m_pOutside = nullptr;
}

// The first row depends on two readings of one path. Its full text climbs to "/" and comes back to
// the root's own stream-001.ts, while a C string ends at the NUL and names secret.ts in the
// outside folder. A check on the first reading followed by an open with the second would serve the
// wrong file.
void TestHostile::segmentRefusals_data()
{
    QTest::addColumn<QString>("target");
    // @ROOT@ and @OUTSIDE@ stand for the two folders' paths, @OUT@ for the
    // outside folder's path seen from the root's parent.
    QTest::addRow("NUL cuts the opened path") << "/../../../../../../../..@OUTSIDE@/secret.ts%00/../../../../../../../..@ROOT@/Film/stream-001.ts";
    QTest::addRow("NUL at the end") << "/Film/stream-001.ts%00";
    QTest::addRow("line feed") << "/Film/stream-001.ts%0A";
    QTest::addRow("escape character") << "/Film/%1Bstream-001.ts";
    // With the root at /tmp/r and the outside folder at /tmp/o, @OUT@ becomes "o", and
    // "/../o/secret.ts" taken from the root is /tmp/o/secret.ts.
    QTest::addRow("dot dot") << "/../@OUT@/secret.ts";
    QTest::addRow("encoded dots") << "/%2E%2E/@OUT@/secret.ts";
    // Decodes to "Film/../../@OUT@/secret.ts". It needs two steps up because Film is one level
    // below the root, and it shows no dot dot until the escapes are decoded.
    QTest::addRow("encoded slash and dots") << "/Film%2F%2E%2E%2F%2E%2E%2F@OUT@%2Fsecret.ts";
    QTest::addRow("link inside a movie folder") << "/Film/stream-002.ts";
    // Cleaned as text this is "/secret.ts" in the root, which does not exist. The file system
    // follows the link first, so dot dot then means the outside folder's "deep", where a secret.ts
    // does exist. The next row gets to the same file by a longer way.
    QTest::addRow("linked movie folder and dot dot") << "/Linked/../secret.ts";
    QTest::addRow("linked movie folder") << "/Linked/../deeper/../secret.ts";
    QTest::addRow("FIFO") << "/Film/stream-003.ts";
    QTest::addRow("folder") << "/Film/folder.ts";
    // Two steps up from /Film/folder.ts is the root folder, which is no segment either.
    QTest::addRow("root itself") << "/Film/folder.ts/../..";
}

void TestHostile::segmentRefusals()
{
    // Guards that a segment request reads nothing outside the root and never blocks: no byte, closed.
    QFETCH(QString, target);
    target.replace("@ROOT@", m_sRoot).replace("@OUTSIDE@", m_sOutside);
    target.replace("@OUT@", QDir(m_sRoot + "/..").relativeFilePath(m_sOutside));
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    const RawClient::Result result = RawClient::exchange(m_pFixture->port(), "GET " + target.toUtf8() + " HTTP/1.1\r\n\r\n", 5000);
    QVERIFY2(result.closed, "the server did not close the connection");
    // Not even a status line may arrive, unlike a segment that is merely missing, which gets a
    // 404.
    QCOMPARE(result.data, QByteArray());
    // elapsed() counts milliseconds. The bound catches a server held up in opening the FIFO.
    QVERIFY(timer.elapsed() < 4000);
    // Filtering by a plain string matches it anywhere in a line, and exactly one line may match,
    // so neither silence nor a repeated error passes.
    QCOMPARE(log.lines().filter(QStringLiteral("ERROR: HTTP opening file ")).size(), 1);

    // The server still serves what it should.
    const QByteArray segment = RawClient::get(m_pFixture->port(), "/Film/stream-001.ts");
    QCOMPARE(RawClient::body(segment), kSegment);
}

void TestHostile::missingSegmentAnswered()
{
    // Guards that a segment that is simply not there gets a real 404 with a
    // length of 0 (a player tries again), and nothing else.
    LogCapture log;
    const RawClient::Result result = RawClient::exchange(m_pFixture->port(), "GET /Film/stream-009.ts HTTP/1.1\r\n\r\n", 5000);
    QVERIFY2(result.closed, "the server did not close the connection");
    // The date header changes from run to run, so it is taken out before the comparison.
    QCOMPARE(RawClient::headerWithoutDate(result.data), RawClient::missingHeader());
    // The blank line that ends the header has to be the last thing sent, so there are no stray
    // bytes after it.
    QVERIFY(result.data.endsWith("\r\n\r\n"));
    QCOMPARE(RawClient::body(result.data), QByteArray());
    QCOMPARE(log.lines().filter(QStringLiteral("ERROR: HTTP opening file ")).size(), 1);
}

void TestHostile::segmentsInsideStillServed_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("link");
    QTest::addRow("plain") << "/Film/stream-001.ts" << QString();
    QTest::addRow("dot dot that stays inside") << "/Film/../Film/stream-001.ts" << QString();
    // %46 is "F", so the decoded path is the same as in the plain row.
    QTest::addRow("encoded name") << "/%46ilm/stream-001.ts" << QString();
    // The second column is the text stored in the link. Being relative, it is resolved from the
    // Film folder that holds the link.
    QTest::addRow("link that stays inside") << "/Film/stream-004.ts" << "stream-001.ts";
}

void TestHostile::segmentsInsideStillServed()
{
    // Guards that resolving paths keeps what lies inside the root servable.
    QFETCH(QString, target);
    QFETCH(QString, link);
    // The link is made while the server is already running, so this row also needs a file that
    // appeared after the start to be served.
    if (!link.isEmpty())
        QVERIFY(QFile::link(link, m_sRoot + "/Film/stream-004.ts"));
    QCOMPARE(RawClient::body(RawClient::get(m_pFixture->port(), target)), kSegment);
}

void TestHostile::playlistRefusals_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addRow("dot dot") << QByteArray("/../../etc/stream.m3u8");
    QTest::addRow("encoded dot dot") << QByteArray("/%2E%2E%2F%2E%2E%2Fetc/stream.m3u8");
    QTest::addRow("NUL in the name") << QByteArray("/Film%00/stream.m3u8");
    QTest::addRow("line feed in the name") << QByteArray("/Film%0A/stream.m3u8");
    QTest::addRow("absolute outside") << QByteArray("//etc/stream.m3u8");
}

void TestHostile::playlistRefusals()
{
    // Guards that a playlist is only ever a known movie's: header, empty body, closed.
    QFETCH(QByteArray, target);
    LogCapture log;
    const RawClient::Result result = RawClient::exchange(m_pFixture->port(), "GET " + target + " HTTP/1.1\r\n\r\n");
    QVERIFY(result.closed);
    QCOMPARE(RawClient::headerWithoutDate(result.data), RawClient::expectedHeader("application/vnd.apple.mpegurl", 0));
    QCOMPARE(RawClient::body(result.data), QByteArray());
    QCOMPARE(log.lines().filter("ERROR: PLAYLIST no movie with name").size(), 1);
    // Two rows decode to a movie name with a NUL or a line feed in it; neither character may stand
    // raw in a captured line.
    for (const QString &sLine : log.lines())
        QVERIFY2(!sLine.contains('\n') && !sLine.contains(QChar(0)), qPrintable(sLine));
}

// "%2E%2E" below the root is the root's parent, and "Film%2F..%2F.." decodes to "Film/../..",
// which is that same parent. The NUL and line feed rows start with the name of a movie folder that
// exists, so cutting the name short would hit Film.
void TestHostile::deleteRefusals_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addRow("NUL") << QByteArray("Film%00");
    QTest::addRow("line feed") << QByteArray("Film%0A");
    QTest::addRow("encoded dots") << QByteArray("%2E%2E");
    QTest::addRow("encoded path") << QByteArray("Film%2F..%2F..");
    QTest::addRow("absolute") << QByteArray("%2Fetc");
}

void TestHostile::deleteRefusals()
{
    // Guards that delete removes nothing for a name that is not one plain folder name.
    QFETCH(QByteArray, name);
    // Both trees are recorded before the request, since a wrong delete could hit either one.
    const QStringList before = TestFiles::tree(m_sRoot);
    const QStringList outsideBefore = TestFiles::tree(m_sOutside);
    const RawClient::Result result = RawClient::exchange(m_pFixture->port(), "GET /secure?command=delete&name=" + name + " HTTP/1.1\r\n\r\n");
    QVERIFY(result.closed);
    QCOMPARE(RawClient::body(result.data), QByteArray());
    QCOMPARE(TestFiles::tree(m_sRoot), before);
    QCOMPARE(TestFiles::tree(m_sOutside), outsideBefore);
}

void TestHostile::deleteNeedsAnAbsoluteRoot_data()
{
    QTest::addColumn<QString>("root");
    QTest::addRow("empty") << QString("");
    QTest::addRow("relative") << QString("relative-root");
    QTest::addRow("a file") << QString("@FILE@");
}

void TestHostile::deleteNeedsAnAbsoluteRoot()
{
    // Guards that an empty root no longer turns delete of NAME into removing /NAME.
    QFETCH(QString, root);
    // A folder directly below "/" stands for what an empty root would reach.
    QTemporaryDir victim(QStringLiteral("/reelbeam-hostile-XXXXXX"));
    // The template lies directly below "/", so the run needs the right to create folders there;
    // without it the row fails here.
    QVERIFY(victim.isValid());
    QVERIFY(TestFiles::write(victim.filePath("keep.txt"), "keep"));
    // For a victim at /reelbeam-hostile-Ab12Cd this is "reelbeam-hostile-Ab12Cd". An empty root, a
    // slash and that name join to the victim's own path.
    const QString sName = QFileInfo(victim.path()).fileName();
    // The same name relative to the working folder, for the relative root.
    QTemporaryDir work;
    QVERIFY(TestFiles::write(work.filePath("relative-root/" + sName + "/keep.txt"), "keep"));
    const QString sPreviousFolder = QDir::currentPath();
    // The relative root is looked up from the working folder, so moving there makes
    // "relative-root" plus the name lead to the second keep.txt.
    QVERIFY(QDir::setCurrent(work.path()));
    QVERIFY(TestFiles::write(work.filePath("FILE"), "a file"));
    root.replace("@FILE@", work.filePath("FILE"));

    // The setting is written before the restart so that the server comes up with the row's root
    // and not the fixture's.
    QSettings().setValue(SettingsKey::Root, root);
    m_pFixture->restart();
    LogCapture log;
    RawClient::get(m_pFixture->port(), "/secure?command=delete&name=" + sName);
    // Restored before the checks: a failing QVERIFY returns at once and would leave the process in
    // a folder that the temporary object then removes.
    QDir::setCurrent(sPreviousFolder);

    QVERIFY(QFileInfo(victim.filePath("keep.txt")).isFile());
    QVERIFY(QFileInfo(work.filePath("relative-root/" + sName + "/keep.txt")).isFile());
    QVERIFY(log.lines().filter(QRegularExpression("^ERROR: DELETE refused: ")).size() == 1);
}

void TestHostile::createRefusals_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("chain");
    const QString sClip = "@CLIP@";
    // A chain of the same form as the one oddFileNamesGetSafeFolders() gets accepted. The rows
    // using it are therefore refused for one thing only: the trailing line feed, or the input
    // file.
    const QString sGood = "#std{access=livehttp{seglen=10,index=\"##dest##/stream.m3u8\",index-url=stream-###.ts},"
                          "mux=ts,dst=\"##dest##/stream-###.ts\"}";
    QTest::addRow("outside dst") << sClip << ":sout=#std{access=file,mux=ts,dst=\"@OUTSIDE@/x.ts\"}";
    // Only the index path is wrong here while dst stays below ##dest##, so checking dst alone
    // would let this chain through.
    QTest::addRow("outside index")
        << sClip << ":sout=#std{access=livehttp{index=\"@OUTSIDE@/.bashrc\",index-url=x},mux=ts,dst=\"##dest##/s-###.ts\"}";
    // The path starts with ##dest## yet ends one level above it, so comparing beginnings is not
    // enough.
    QTest::addRow("dst climbing out") << sClip << ":sout=#std{access=file,mux=ts,dst=\"##dest##/../x.ts\"}";
    QTest::addRow("relative dst") << sClip << ":sout=#std{access=file,mux=ts,dst=x.ts}";
    QTest::addRow("leading --") << sClip << "--sout=#std{access=file,mux=ts,dst=\"##dest##/x.ts\"}";
    QTest::addRow("leading -") << sClip << "-v";
    QTest::addRow("control character") << sClip << ":sout=" + sGood + "\n";
    QTest::addRow("relative input") << "clip.mp4" << ":sout=" + sGood;
    QTest::addRow("input as option") << "--help" << ":sout=" + sGood;
}

void TestHostile::createRefusals()
{
    // Guards that a refused create answers an error body, logs one CREATE error and makes no folder.
    QFETCH(QString, file);
    QFETCH(QString, chain);
    // Written before the trees are recorded, so the clip counts as already there. It has to exist,
    // or the rows using it could be refused just for a missing input.
    QVERIFY(TestFiles::write(m_sOutside + "/clip.mp4", "not really a movie"));
    file.replace("@CLIP@", m_sOutside + "/clip.mp4");
    chain.replace("@OUTSIDE@", m_sOutside);
    const QStringList before = TestFiles::tree(m_sRoot);
    const QStringList outsideBefore = TestFiles::tree(m_sOutside);

    LogCapture log;
    const QByteArray body = RawClient::body(RawClient::get(
        m_pFixture->port(), "/secure?command=create&file=" + encoded(file) + "&sout=" + encoded(chain)));
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    // The answer must hold this one key and nothing else, so a result next to the error fails too.
    // The body is printed when the check does.
    QVERIFY2(answer.keys() == QStringList{"errorMessage"} && !answer.value("errorMessage").toString().isEmpty(), body.constData());
    QCOMPARE(log.lines().filter(QRegularExpression("^ERROR: CREATE ")).size(), 1);
    // No captured line may mention ENCODER, so the refusal comes before anything is logged about
    // encoding.
    QVERIFY(log.lines().filter("ENCODER").isEmpty());
    QCOMPARE(TestFiles::tree(m_sRoot), before);
    QCOMPARE(TestFiles::tree(m_sOutside), outsideBefore);
}

void TestHostile::createWithoutUsableRoot_data()
{
    QTest::addColumn<QString>("root");
    QTest::addRow("empty") << QString("");
    QTest::addRow("relative") << QString("relative-root");
    QTest::addRow("a file") << QString("@FILE@");
    // The parent of this path is a regular file, so the folder cannot be created even though the
    // path is absolute.
    QTest::addRow("below a file") << QString("@FILE@/Root");
}

void TestHostile::createWithoutUsableRoot()
{
    // Guards that create makes no folder anywhere, and says so, when the root is not a folder path.
    QFETCH(QString, root);
    QTemporaryDir work;
    QVERIFY(TestFiles::write(work.filePath("FILE"), "a file"));
    // The input and the chain are usable, which leaves the root as the reason for the refusal.
    QVERIFY(TestFiles::write(m_sOutside + "/clip.mp4", "not really a movie"));
    root.replace("@FILE@", work.filePath("FILE"));
    const QString sPreviousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    QSettings().setValue(SettingsKey::Root, root);
    m_pFixture->restart();
    LogCapture log;
    const QByteArray body = RawClient::body(RawClient::get(
        m_pFixture->port(), "/secure?command=create&file=" + encoded(m_sOutside + "/clip.mp4")
                                + "&sout=" + encoded(":sout=#std{access=file,mux=ts,dst=\"##dest##/x.ts\"}")));
    QDir::setCurrent(sPreviousFolder);
    QCOMPARE(body, QByteArray("{\"errorMessage\":\"The root folder is not usable\"}"));
    // FILE was put there by the test. A "relative-root" entry beside it would mean that create had
    // made the relative root in the working folder.
    QCOMPARE(TestFiles::tree(work.path()), QStringList{"FILE"});
    QCOMPARE(log.lines().filter(QRegularExpression("^ERROR: CREATE ")).size(), 1);
}

// The extension is dropped and each double quote, backslash and brace turns into one underscore,
// while "&" and spaces stay. In the last row "a\b{c}&d" with its quotes has five such characters
// and becomes _a_b_c_&d_.
void TestHostile::oddFileNamesGetSafeFolders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::addRow("double quote") << "a \"quoted\" film.mp4" << "a _quoted_ film";
    QTest::addRow("backslash") << "back\\slash.mp4" << "back_slash";
    QTest::addRow("braces") << "{braces}.mp4" << "_braces_";
    QTest::addRow("ampersand") << "Tom & Jerry.mp4" << "Tom & Jerry";
    QTest::addRow("all at once") << "\"a\\b{c}&d\".mp4" << "_a_b_c_&d_";
}

void TestHostile::oddFileNamesGetSafeFolders()
{
    // Guards that a file name cannot change the chain's meaning: its folder holds no chain syntax and gets the output.
    QFETCH(QString, name);
    QFETCH(QString, folder);
    // These names are legal on a Unix file system, which forbids only "/" and NUL in a name, so
    // the input file can really be created.
    const QString sFile = m_sOutside + "/" + name;
    QVERIFY(TestFiles::write(sFile, "not really a movie"));
    const QString sChain = ":sout=#std{access=livehttp{index=\"##dest##/stream.m3u8\",index-url=stream-###.ts},"
                           "mux=ts,dst=\"##dest##/stream-###.ts\"}";
    const QByteArray body = RawClient::body(RawClient::get(
        m_pFixture->port(), "/secure?command=create&file=" + encoded(sFile) + "&sout=" + encoded(sChain)));
    QCOMPARE(body, QByteArray("{\"result\":\"encoding started\"}"));
    QVERIFY(QFileInfo(m_sRoot + "/" + folder + "/params.txt").isFile());

    // The script names the input as given and the output inside the folder.
    QFile script(m_sRoot + "/" + folder + "/encode.sh");
    QVERIFY(script.open(QIODevice::ReadOnly));
    const QString sScript = QString::fromUtf8(script.readAll());
    // ##dest## has been replaced by the root and the cleaned folder name, while the ### of the
    // segment number is still there unchanged.
    QVERIFY2(sScript.contains("dst=\"" + m_sRoot + "/" + folder + "/stream-###.ts\""), qPrintable(sScript));
    QVERIFY2(sScript.contains("index=\"" + m_sRoot + "/" + folder + "/stream.m3u8\""), qPrintable(sScript));
}

void TestHostile::requestLogIsOneLine_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("logged");
    // %20 is shown decoded but %0A stays as an escape, so the text after it remains part of the
    // same entry.
    QTest::addRow("forged entry") << QByteArray("/x%0A2026-01-01%2000:00:00:000:ERROR:%20forged")
                                  << "INFO : HTTP request /x%0A2026-01-01 00:00:00:000:ERROR: forged";
    QTest::addRow("carriage return and NUL") << QByteArray("/a%0D%00b") << "INFO : HTTP request /a%0D%00b";
    // C2 85 is the UTF-8 form of U+0085, next line, and E2 80 A8 that of U+2028, line separator.
    // Some viewers break lines at both, and both stay escaped, while the é of the next row is
    // shown decoded.
    QTest::addRow("C1 and separators") << QByteArray("/%C2%85%E2%80%A8") << "INFO : HTTP request /%C2%85%E2%80%A8";
    QTest::addRow("plain text stays") << QByteArray("/a%20b%C3%A9") << QString::fromUtf8("INFO : HTTP request /a bé");
}

void TestHostile::requestLogIsOneLine()
{
    // Guards that a client cannot write a line that looks like another log entry.
    QFETCH(QByteArray, target);
    QFETCH(QString, logged);
    LogCapture log;
    RawClient::exchange(m_pFixture->port(), "GET " + target + " HTTP/1.1\r\n\r\n");
    // On a string list contains() compares whole entries, so the expected text must be the
    // complete line and not just a part of it.
    QVERIFY2(log.lines().contains(logged), qPrintable(log.text()));
    QVERIFY(!log.lines().contains("ERROR: forged"));
}

REELBEAM_TEST_MAIN(TestHostile)
#include "tst_hostile.moc"
