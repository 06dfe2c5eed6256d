/*
 * Calls the directory, sidecar and request-checking classes directly and compares their answers
 * with tables of expected values. The shared fixture is two temporary folders filled once by
 * initTestCase, which Qt Test runs before the data functions, so that those can build rows from
 * real paths. Directory tests create their own ContentDirectory on such a folder, learn the
 * folder's ID through sharedId as a player would, and then browse with it. Tests that change files
 * or store positions use temporary folders of their own, because the expected counts depend on the
 * shared one staying as it was filled.
 */
#include "dlna/contentdirectory.h"
#include "dlna/didlwriter.h"
#include "dlna/requestguard.h"
#include "dlna/sidecarapiendpoint.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "library/filepositions.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>

// The media server's parts without a network: what the directory shows and
// refuses, and the checks that every request passes.
class TestDlnaParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void unknownIdsAreNoSuchObject_data();
    void unknownIdsAreNoSuchObject();
    void treeAndPaging_data();
    void treeAndPaging();
    void linksStayInside();
    void changedFolderIsReadAgain_data();
    void changedFolderIsReadAgain();
    void positionsAreShown();
    void bookmarks_data();
    void bookmarks();
    void profiles_data();
    void profiles();
    void sidecars_data();
    void sidecars();
    void callbacks_data();
    void callbacks();
    void bodies_data();
    void bodies();

private:
    // The ID of the shared folder, as a player learns it.
    QString sharedId(ContentDirectory *pDirectory);
    // The one-byte default is enough where only a file's name matters; subtitle files get real
    // text because their content is served.
    static void touch(const QString &sPath, const QByteArray &bytes = "x");

    // Filled once in initTestCase and only read afterwards. One more video or folder in it changes
    // the total of 27 that treeAndPaging expects.
    QTemporaryDir m_shared;
    // Holds what must not show up in a listing or an answer, although links in m_shared point
    // here.
    QTemporaryDir m_outside;
};

// Creates the file or empties an existing one before writing. A failed QVERIFY returns from this
// function only: the test is marked as failed, but the caller runs on.
void TestDlnaParts::touch(const QString &sPath, const QByteArray &bytes)
{
    QFile file(sPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Builds the fixture the other tests count on: names that must be listed beside names that must be
// left out, each for a different reason.
void TestDlnaParts::initTestCase()
{
    TestEnvironment::prepare();
    QVERIFY(m_shared.isValid() && m_outside.isValid());
    QDir shared(m_shared.path());
    QVERIFY(shared.mkpath(QStringLiteral("Series")));
    // The number is padded to two digits, so the loop gives v00.mkv to v24.mkv.
    for (int i = 0; i < 25; ++i)
        touch(m_shared.filePath(QStringLiteral("v%1.mkv").arg(i, 2, 10, QLatin1Char('0'))));
    // Neither this text file nor the hidden video after it may be listed; the hidden one has a
    // video's suffix, so only its leading dot sets it apart.
    touch(m_shared.filePath(QStringLiteral("notes.txt")));
    touch(m_shared.filePath(QStringLiteral(".hidden.mp4")));
    // Shares its base name with v00.mkv and so becomes that video's sidecar, not an entry of its
    // own.
    touch(m_shared.filePath(QStringLiteral("v00.srt")), "1\n00:00:00,000 --> 00:00:01,000\nHi\n");
    touch(m_outside.filePath(QStringLiteral("secret.mp4")));
    // Gives the outside video a real sidecar, so that a refusal in the sidecars test can't come
    // from there being none.
    touch(m_outside.filePath(QStringLiteral("secret.srt")), "1\n");
    // Links out of the shared folder, and one that stays inside.
    QVERIFY(QFile::link(m_outside.path(), m_shared.filePath(QStringLiteral("away"))));
    // This link has a video's name inside the shared folder, so a check of the path alone would
    // let it through; its target has to be looked at.
    QVERIFY(QFile::link(m_outside.filePath(QStringLiteral("secret.mp4")), m_shared.filePath(QStringLiteral("zz.mp4"))));
    // The target lies in the shared folder, so this link is listed as a second folder beside
    // Series.
    QVERIFY(QFile::link(m_shared.filePath(QStringLiteral("Series")), m_shared.filePath(QStringLiteral("again"))));
}

// Browses the folders tree and cuts the ID out of the first container element. Each directory here
// is given a single shared folder, so the first container is the right one. The result is empty if
// there is no container.
QString TestDlnaParts::sharedId(ContentDirectory *pDirectory)
{
    const ContentDirectory::Answer folders =
        pDirectory->browse(ObjectTable::FoldersId, QStringLiteral("BrowseDirectChildren"), 0, 0, QStringLiteral("http://h:1"));
    // The text searched for is 15 characters long, which is the offset added below to reach the
    // ID; what follows is cut at the closing quote. Change both together.
    const qsizetype iAt = folders.sResult.indexOf(QLatin1String("<container id=\""));
    return iAt < 0 ? QString() : folders.sResult.mid(iAt + 15).section(QLatin1Char('"'), 0, 0);
}

void TestDlnaParts::unknownIdsAreNoSuchObject_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("dot-dot") << QStringLiteral("../..");
    // The file exists and is shared, so this row shows that a true path is still not accepted as
    // an ID.
    QTest::newRow("absolute path") << m_shared.filePath(QStringLiteral("v01.mkv"));
    // Code that stopped at the NUL would read this as plain "0", which is the root's ID in the
    // ContentDirectory standard.
    QTest::newRow("NUL") << QStringLiteral("0") + QChar(0) + QStringLiteral("x");
    QTest::newRow("empty") << QString();
    QTest::newRow("made up") << QStringLiteral("0123456789abcdef01234567");
}

void TestDlnaParts::unknownIdsAreNoSuchObject()
{
    QFETCH(QString, id);
    // The last member lists the shared folders, and the fourth takes the position store in the
    // tests that need one. The parts a test has no use for stay null.
    ContentDirectory directory({QString(), nullptr, nullptr, nullptr, nullptr, {m_shared.path()}});
    // Makes the directory hand out its IDs first, so the refusals below are not merely those of a
    // directory that has listed nothing yet.
    QVERIFY(!sharedId(&directory).isEmpty());
    // Both kinds of Browse look up the ID, so both have to refuse it, and without any partial
    // result.
    for (const QString &sFlag : {QStringLiteral("BrowseMetadata"), QStringLiteral("BrowseDirectChildren")}) {
        const ContentDirectory::Answer answer = directory.browse(id, sFlag, 0, 0, QStringLiteral("http://h:1"));
        QCOMPARE(answer.iError, int(ContentDirectory::NoSuchObject));
        QVERIFY(answer.sResult.isEmpty());
    }
}

void TestDlnaParts::treeAndPaging_data()
{
    QTest::addColumn<uint>("start");
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("returned");
    // Series and again (folders first), then 25 videos and zz.mp4 is left out.
    QTest::newRow("all") << 0u << 0u << 27u;
    // Rows give the start, the count asked for and the number expected back. A count of 0, as in
    // the row before, asks for everything.
    QTest::newRow("first page") << 0u << 10u << 10u;
    // Of 27 entries, 20 are skipped and 7 remain, fewer than the 10 asked for.
    QTest::newRow("last page") << 20u << 10u << 7u;
    // Starting exactly at the end is an empty page, not an error; the test expects NoError and the
    // full total for this row too.
    QTest::newRow("past the end") << 27u << 10u << 0u;
    // The sum of start and count is 8000000000, which wraps to 3705032704 in 32 bits, and either
    // number turns negative as a signed 32-bit int. Paging must still return nothing.
    QTest::newRow("far past the end") << 4000000000u << 4000000000u << 0u;
}

// Checks the root first, then one page of the shared folder. The total stays at 27 whatever page
// is asked for, while the returned number follows the row.
void TestDlnaParts::treeAndPaging()
{
    QFETCH(uint, start);
    QFETCH(uint, count);
    QFETCH(uint, returned);
    ContentDirectory directory({QString(), nullptr, nullptr, nullptr, nullptr, {m_shared.path()}});
    const ContentDirectory::Answer root = directory.browse(ObjectTable::RootId, QStringLiteral("BrowseDirectChildren"),
                                                           0, 0, QStringLiteral("http://h:1"));
    QCOMPARE(root.iTotal, 2u);
    QVERIFY(root.sResult.contains(QLatin1String(">Movies<")) && root.sResult.contains(QLatin1String(">Folders<")));

    const ContentDirectory::Answer page = directory.browse(sharedId(&directory), QStringLiteral("BrowseDirectChildren"),
                                                           start, count, QStringLiteral("http://h:1"));
    QCOMPARE(page.iError, int(ContentDirectory::NoError));
    QCOMPARE(page.iTotal, 27u);
    QCOMPARE(page.iReturned, returned);
    // Counts the elements in the XML itself, so the reported number can't drift from what was
    // written. The space after each name keeps closing tags and longer names out of the count.
    QCOMPARE(uint(page.sResult.count(QLatin1String("<item ")) + page.sResult.count(QLatin1String("<container "))),
             returned);
    QVERIFY(!page.sResult.contains(QLatin1String("notes")));
    QVERIFY(!page.sResult.contains(QLatin1String("hidden")));
    // No object ID is a path.
    QVERIFY(!page.sResult.contains(QLatin1String("id=\"/")));

    // A browse flag that is neither of the two known ones is refused as a bad argument, even for
    // an ID that exists.
    QCOMPARE(directory.browse(ObjectTable::RootId, QStringLiteral("BrowseSomething"), 0, 0, QString()).iError,
             int(ContentDirectory::InvalidArgs));
}

void TestDlnaParts::linksStayInside()
{
    ContentDirectory directory({QString(), nullptr, nullptr, nullptr, nullptr, {m_shared.path()}});
    const ContentDirectory::Answer page = directory.browse(sharedId(&directory), QStringLiteral("BrowseDirectChildren"),
                                                           0, 0, QStringLiteral("http://h:1"));
    // A title stands between tags, so searching with the angle brackets matches the whole title
    // and not part of another one.
    QVERIFY(page.sResult.contains(QLatin1String(">again<")));
    QVERIFY(!page.sResult.contains(QLatin1String(">away<")));
    // Searched for without brackets, so that neither a title nor an address may carry the link's
    // name; the same holds for the target's name below.
    QVERIFY(!page.sResult.contains(QLatin1String("zz")));
    QVERIFY(!page.sResult.contains(QLatin1String("secret")));
    // A video with a sidecar has it as a resource of its own.
    QVERIFY(page.sResult.contains(QLatin1String("http-get:*:text/srt:*")));
    // The address stands inside XML, where a bare ampersand can't, so it is escaped before the
    // search. Index 0 is the first sidecar, v00.srt.
    QVERIFY(page.sResult.contains(SidecarApiEndpoint::address(QStringLiteral("http://h:1"),
                                                             m_shared.filePath(QStringLiteral("v00.mkv")), 0)
                                      .toHtmlEscaped()));
}

// Each row names a change, a text that must appear after it and one that must be gone; an empty
// last column means that nothing disappears.
void TestDlnaParts::changedFolderIsReadAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("gone");
    QTest::newRow("video added") << QStringLiteral("add") << QStringLiteral(">c<") << QString();
    QTest::newRow("video removed") << QStringLiteral("remove") << QStringLiteral(">a<") << QStringLiteral(">b<");
    // The folder's modification time is set back to what it was: only its
    // change time tells.
    QTest::newRow("video renamed, time set back") << QStringLiteral("rename") << QStringLiteral(">d<")
                                                  << QStringLiteral(">b<");
    // No entry is added here: the listing changes only because a.mp4 gains a subtitle resource, so
    // comparing the number of entries would miss it.
    QTest::newRow("subtitles added") << QStringLiteral("subtitles") << QStringLiteral("text/srt") << QString();
}

void TestDlnaParts::changedFolderIsReadAgain()
{
    // Guards against a folder's kept listing shown after the folder changed,
    // and against players not told of the change.
    QFETCH(QString, change);
    QFETCH(QString, shown);
    QFETCH(QString, gone);
    // A folder of its own, since each row changes the files in it.
    QTemporaryDir quiet;
    touch(quiet.filePath(QStringLiteral("a.mp4")));
    touch(quiet.filePath(QStringLiteral("b.mp4")));
    // Long unchanged, so that its listing is kept.
    const auto setTimeBack = [&quiet] {
        // Sets access and modification time alike. The system stamps the folder's change time with
        // the present at this call, and that one can't be set from here.
        const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(quiet.path()).constData(), times, 0) == 0);
    };
    // Has to come after the files are created, because creating them moves the folder's
    // modification time to now.
    setTimeBack();
    ContentDirectory directory({QString(), nullptr, nullptr, nullptr, nullptr, {quiet.path()}});
    const QString sId = sharedId(&directory);
    const auto browse = [&] {
        return directory.browse(sId, QStringLiteral("BrowseDirectChildren"), 0, 0, QStringLiteral("http://h:1"));
    };
    const ContentDirectory::Answer first = browse();
    QCOMPARE(first.iTotal, 2u);
    // With nothing changed in between, a second Browse must give the same text and the same update
    // ID; otherwise players would be told of changes that did not happen.
    const ContentDirectory::Answer again = browse();
    QCOMPARE(again.sResult, first.sResult);
    QCOMPARE(again.iUpdateId, first.iUpdateId);

    if (change == QLatin1String("add")) {
        touch(quiet.filePath(QStringLiteral("c.mp4")));
    } else if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(quiet.filePath(QStringLiteral("b.mp4"))));
    } else if (change == QLatin1String("rename")) {
        QVERIFY(QFile::rename(quiet.filePath(QStringLiteral("b.mp4")), quiet.filePath(QStringLiteral("d.mp4"))));
        // Puts back the very modification time the first listing was read under, so a comparison
        // of that time alone would find no difference.
        setTimeBack();
    } else {
        // Named after a.mp4, so it becomes that video's sidecar.
        touch(quiet.filePath(QStringLiteral("a.srt")), "1\n00:00:00,000 --> 00:00:01,000\nHi\n");
    }
    const ContentDirectory::Answer after = browse();
    QVERIFY2(after.sResult.contains(shown), qPrintable(after.sResult));
    // The test for an empty text comes first because a QString contains the empty string, which
    // would make the second half fail for rows where nothing goes.
    QVERIFY(gone.isEmpty() || !after.sResult.contains(gone));
    // The folder's own update ID has to grow, and the directory's overall one must have reached
    // the same value, since players may watch either.
    QVERIFY(after.iUpdateId > first.iUpdateId);
    QCOMPARE(directory.systemUpdateId(), after.iUpdateId);
}

void TestDlnaParts::positionsAreShown()
{
    // Where the web player left a file is where a TV starts it.
    QTemporaryDir store;
    FilePositions positions(store.filePath(QStringLiteral("positions.json")));
    // 754.25 seconds are 12 minutes (720) and 34.25 seconds, hence the 0:12:34.250 expected below.
    QVERIFY(positions.save(m_shared.filePath(QStringLiteral("v03.mkv")), 754.25, 3600, 1000));
    ContentDirectory directory({QString(), nullptr, nullptr, &positions, nullptr, {m_shared.path()}});
    const ContentDirectory::Answer page = directory.browse(sharedId(&directory), QStringLiteral("BrowseDirectChildren"),
                                                           0, 0, QStringLiteral("http://h:1"));
    // Two matches are the opening and the closing tag of one element, so the other 24 videos carry
    // no position.
    QCOMPARE(page.sResult.count(QLatin1String("lastPlaybackPosition>")), 2);
    QVERIFY(page.sResult.contains(QLatin1String("<upnp:lastPlaybackPosition>0:12:34.250</upnp:lastPlaybackPosition>")));
}

// Each row gives the object, the new tag value sent for it, the error expected and what is stored
// afterwards. Malformed positions give 703, values without a position tag 705, a folder 402 and an
// ID that was not handed out 701.
void TestDlnaParts::bookmarks_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("newTagValue");
    QTest::addColumn<int>("error");
    // What the store keeps for the file afterwards; -1 for nothing.
    QTest::addColumn<double>("kept");
    const auto position = [](const char *pTime) {
        return QStringLiteral("<upnp:lastPlaybackPosition>%1</upnp:lastPlaybackPosition>").arg(QLatin1String(pTime));
    };
    QTest::newRow("position") << QStringLiteral("v05") << position("0:12:34.250") << 0 << 754.25;
    // 1:00:05 is 3600 + 0 + 5 = 3605 seconds; the fraction may be left out.
    QTest::newRow("hours, no fraction") << QStringLiteral("v05") << position("1:00:05") << 0 << 3605.0;
    // White space around the element is ignored, not treated as a malformed value.
    QTest::newRow("spaces around") << QStringLiteral("v05") << QStringLiteral("  ") + position("0:00:07") + QStringLiteral("\n")
                                   << 0 << 7.0;
    // Read leniently this would be 3660 seconds; it is refused instead of carried over into the
    // hours.
    QTest::newRow("minutes past 59") << QStringLiteral("v05") << position("0:61:00") << 703 << -1.0;
    QTest::newRow("negative") << QStringLiteral("v05") << position("-0:00:10") << 703 << -1.0;
    QTest::newRow("entity") << QStringLiteral("v05") << position("&e;") << 703 << -1.0;
    // A valid position does not get through in company: the whole value is refused and nothing is
    // stored.
    QTest::newRow("with another tag") << QStringLiteral("v05")
                                      << position("0:00:10") + QStringLiteral(",<dc:title>x</dc:title>") << 703 << -1.0;
    QTest::newRow("title") << QStringLiteral("v05") << QStringLiteral("<dc:title>x</dc:title>") << 705 << -1.0;
    QTest::newRow("empty") << QStringLiteral("v05") << QString() << 705 << -1.0;
    QTest::newRow("folder") << QStringLiteral("Series") << position("0:00:10") << 402 << -1.0;
    QTest::newRow("path as id") << m_shared.filePath(QStringLiteral("v05.mkv")) << position("0:00:10") << 701 << -1.0;
}

void TestDlnaParts::bookmarks()
{
    // Guards that only a well-formed position of an item shown is kept, in
    // the store the web player reads, and that the next Browse gives it.
    QFETCH(QString, object);
    QFETCH(QString, newTagValue);
    QFETCH(int, error);
    QFETCH(double, kept);
    // A new store for each row, so that no position from an earlier row can be mistaken for this
    // row's result.
    QTemporaryDir store;
    FilePositions positions(store.filePath(QStringLiteral("positions.json")));
    ContentDirectory directory({QString(), nullptr, nullptr, &positions, nullptr, {m_shared.path()}});
    const QString sFolderId = sharedId(&directory);
    const auto page = [&] {
        return directory.browse(sFolderId, QStringLiteral("BrowseDirectChildren"), 0, 0, QStringLiteral("http://h:1")).sResult;
    };
    // The ID a player was handed for the object, else the text as it is.
    const QRegularExpression shown(QStringLiteral("<(?:item|container) id=\"([^\"]+)\"(?:(?!<item |<container ).)*?<dc:title>%1</dc:title>")
                                       .arg(QRegularExpression::escape(object)));
    // The pattern's inner part may not step over the start of another item or container, so the
    // captured ID belongs to the object with this title and not to one listed before it. An object
    // that isn't a title, such as the path row's, finds no match and is sent as it stands.
    const QRegularExpressionMatch match = shown.match(page());
    const QString sId = match.hasMatch() ? match.captured(1) : object;

    QCOMPARE(int(directory.updateObject(sId, newTagValue)), error);
    const QString sFile = m_shared.filePath(QStringLiteral("v05.mkv"));
    // Stays at -1 if the store has no entry for the file, the same value the rows use for "nothing
    // kept".
    double dKept = -1;
    for (const FilePositions::Entry &entry : positions.current()) {
        if (entry.sFile == sFile)
            dKept = entry.dSeconds;
    }
    QCOMPARE(dKept, kept);
    // Browses again through the same directory, so a listing made before the update must not hide
    // the new position.
    if (kept >= 0)
        QVERIFY(page().contains(QStringLiteral("<upnp:lastPlaybackPosition>%1</upnp:lastPlaybackPosition>")
                                    .arg(DidlWriter::duration(kept))));
}

void TestDlnaParts::profiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("audio");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("expected");
    // Every expected value ends in this text; the rows differ in the MIME type and in whether a
    // profile name comes before it.
    const QString sRanges = QStringLiteral("DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000");
    // Qt Test stores a bare string literal as a QString, so it fits the QString columns. A profile
    // name is expected only for H.264 with AAC in MP4, at sizes up to 1920 x 1080.
    QTest::newRow("SD") << "/v/a.mp4" << "h264" << "aac" << 640 << 480
                        << "http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4_MP_SD_AAC_MULT5;" + sRanges;
    QTest::newRow("720p") << "/v/a.mp4" << "h264" << "aac" << 1280 << 720
                          << "http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4_MP_HD_720p_AAC;" + sRanges;
    QTest::newRow("1080p") << "/v/a.m4v" << "h264" << "aac" << 1920 << 1080
                           << "http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4_MP_HD_1080i_AAC;" + sRanges;
    QTest::newRow("4K: no profile") << "/v/a.mp4" << "h264" << "aac" << 3840 << 2160 << "http-get:*:video/mp4:" + sRanges;
    QTest::newRow("HEVC: no profile") << "/v/a.mp4" << "hevc" << "aac" << 1280 << 720 << "http-get:*:video/mp4:" + sRanges;
    // Empty codecs and a size of 0 x 0 stand for unknown values: the MIME type still follows from
    // the suffix, only the profile is left out.
    QTest::newRow("not probed yet") << "/v/a.mp4" << "" << "" << 0 << 0 << "http-get:*:video/mp4:" + sRanges;
    QTest::newRow("Matroska") << "/v/a.mkv" << "h264" << "aac" << 1280 << 720
                              << "http-get:*:video/x-matroska:" + sRanges;
}

// The function is static and gets everything as arguments, so the paths in the rows need not
// exist.
void TestDlnaParts::profiles()
{
    QFETCH(QString, file);
    QFETCH(QString, video);
    QFETCH(QString, audio);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, expected);
    QCOMPARE(ContentDirectory::fileProtocolInfo(file, video, audio, width, height), expected);
}

void TestDlnaParts::sidecars_data()
{
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("index");
    QTest::addColumn<int>("status");
    QTest::newRow("shared") << m_shared.filePath(QStringLiteral("v00.mkv")) << QStringLiteral("0") << 200;
    QTest::newRow("no such index") << m_shared.filePath(QStringLiteral("v00.mkv")) << QStringLiteral("1") << 404;
    QTest::newRow("not a number") << m_shared.filePath(QStringLiteral("v00.mkv")) << QStringLiteral("x") << 404;
    // This video does have a sidecar beside it, so the 404 comes from its lying outside the shared
    // folder.
    QTest::newRow("outside") << m_outside.filePath(QStringLiteral("secret.mp4")) << QStringLiteral("0") << 404;
    QTest::newRow("linked outside") << m_shared.filePath(QStringLiteral("zz.mp4")) << QStringLiteral("0") << 404;
    // A path with ".." in it is refused as a bad request, with a status different from that for
    // files not found.
    QTest::newRow("not clean") << m_shared.path() + QStringLiteral("/../x/v00.mkv") << QStringLiteral("0") << 400;
}

void TestDlnaParts::sidecars()
{
    QFETCH(QString, video);
    QFETCH(QString, index);
    QFETCH(int, status);
    SidecarApiEndpoint endpoint({m_shared.path()});
    // Both values go into a single arg call, which fills them in one pass. The encoded path
    // contains sequences like %2F, and a second, chained arg call would take their %2 for its own
    // placeholder.
    const HttpRequest request(QStringLiteral("GET"), QStringLiteral("/api/sidecar?file=%1&n=%2")
                                                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(video)), index));
    const HttpAnswer answer = endpoint.answer(request);
    QCOMPARE(answer.status(), status);
    if (status == 200)
        QVERIFY(answer.body().contains("Hi"));
}

// Each URL stands in angle brackets and has to be plain http to the very address the request came
// from; port and path are free.
void TestDlnaParts::callbacks_data()
{
    QTest::addColumn<QByteArray>("callback");
    QTest::addColumn<bool>("taken");
    QTest::newRow("own") << QByteArray("<http://192.168.1.20:49152/event>") << true;
    QTest::newRow("own twice") << QByteArray("<http://192.168.1.20/a><http://192.168.1.20:8/b>") << true;
    QTest::newRow("another host") << QByteArray("<http://192.168.1.21:49152/event>") << false;
    // One foreign URL spoils the whole list, even after a good one.
    QTest::newRow("one of two elsewhere") << QByteArray("<http://192.168.1.20/a><http://203.0.113.9/b>") << false;
    // A host name is refused as such, whatever it might resolve to.
    QTest::newRow("a name") << QByteArray("<http://tv.local/event>") << false;
    QTest::newRow("not http") << QByteArray("<https://192.168.1.20/event>") << false;
    QTest::newRow("no url") << QByteArray("http://192.168.1.20/event") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestDlnaParts::callbacks()
{
    QFETCH(QByteArray, callback);
    QFETCH(bool, taken);
    QCOMPARE(RequestGuard::isOwnCallback(callback, QHostAddress(QStringLiteral("192.168.1.20"))), taken);
}

void TestDlnaParts::bodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("plain");
    QTest::newRow("SOAP") << QByteArray("<?xml version=\"1.0\"?><s:Envelope><s:Body/></s:Envelope>") << true;
    // Begins with the same two characters as a declaration, so a check for those alone would
    // wrongly refuse it.
    QTest::newRow("CDATA") << QByteArray("<a><![CDATA[x]]></a>") << true;
    QTest::newRow("doctype") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE a><a/>") << false;
    // The keywords are refused in lower case as well, though XML itself knows them only in
    // capitals.
    QTest::newRow("lower case") << QByteArray("<!doctype a [<!entity e \"x\">]><a/>") << false;
    QTest::newRow("entity alone") << QByteArray("<a><!ENTITY e \"x\"></a>") << false;
}

void TestDlnaParts::bodies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, plain);
    QCOMPARE(RequestGuard::isPlainBody(body), plain);
}

QTEST_GUILESS_MAIN(TestDlnaParts)
#include "tst_dlnaparts.moc"
