/*
 * Sends raw HTTP commands to a running media server and compares its answers, its log lines and
 * the state of the disk with what getpath, browse, delete and unknown words should give. Requests
 * go through command(), which turns a bad header or a connection left open into a marker body, so
 * comparing bodies also checks the transport. Expected browse bodies come from two sides: entry()
 * and listing() spell out small folders in a fixed order, while referenceBrowse() asks QDir about
 * generated or changing ones. Each test builds its own ServerFixture, and log tests start their
 * LogCapture before the request they look for.
 */
#include "core/jsonstring.h"
#include "core/settings.h"
#include "logcapture.h"
#include "rawclient.h"
#include "serverfixture.h"
#include "service/mediaserver.h"
#include "testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Also encodes the slash, so "/tmp/a b" becomes "%2Ftmp%2Fa%20b". Without this, a space would
// split the request line and an ampersand would end the dir parameter.
QByteArray encoded(const QString &sText)
{
    return QUrl::toPercentEncoding(sText);
}

// Sends a command and checks what every command answer shares: the
// text/html header first, with the length of the body that follows it,
// then the connection closed by the server.
QByteArray command(quint16 iPort, const QByteArray &target)
{
    // The target is put into the request line as it stands, so callers must encode it first.
    const RawClient::Result result = RawClient::exchange(iPort, "GET " + target + " HTTP/1.1\r\n\r\n");
    if (!result.closed)
        qWarning("the server did not close the connection");
    // The expected length is that of the body that arrived, so a header stating another length
    // fails here. The date is left out because it differs from run to run.
    const bool bHeader = RawClient::headerWithoutDate(result.data) == RawClient::expectedHeader("text/html", RawClient::body(result.data).size());
    if (!bHeader)
        qWarning("unexpected header: %s", result.data.left(200).constData());
    // The marker can't equal an empty body, so tests that expect no body still fail when the
    // header is wrong.
    return result.closed && bHeader ? RawClient::body(result.data) : QByteArray("<no proper answer>");
}

// Takes the plain path. One that is already encoded would be encoded twice, with %2F turning into
// %252F.
QByteArray browse(quint16 iPort, const QString &sDir)
{
    return command(iPort, "/secure?command=browse&dir=" + encoded(sDir));
}

// Nothing is escaped here, so use it only for names and folders that need no JSON escaping. For
// folder "/m" and name "a.avi" the path becomes "/m/a.avi".
QByteArray entry(const QString &sFolder, const QString &sName, const char *type)
{
    return QStringLiteral("{ \"name\" :\"%1\",   \"path\" :\"%2/%1\",   \"type\" :\"%3\" }")
        .arg(sName, sFolder, QLatin1String(type))
        .toUtf8();
}

// Keeps the order of the given entries, so the caller must pass them in the order the server
// should use. With no entries, the two line breaks simply follow each other between the brackets.
// The root is not escaped.
QByteArray listing(const QString &sRoot, const QList<QByteArray> &entries)
{
    QByteArray body = "{\"files\" : [ \r\n";
    for (int i = 0; i < entries.size(); ++i)
        body += (i ? ",\r\n" : "") + entries.at(i);
    return body + "\r\n], \"root\":\"" + sRoot.toUtf8() + "\"}";
}

// The file holds one byte, and an existing file is overwritten. The result is false if either the
// open or the write fails.
bool touch(const QString &sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// The browse answer built the straightforward way: QDir's entries in its
// name order, each put into the template with QString::arg.
QByteArray referenceBrowse(const QString &sDir)
{
    // Without QDir::Hidden and QDir::System in the filter, QDir drops dot names, FIFOs and broken
    // links.
    const QFileInfoList entries =
        QDir(sDir).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    QStringList items;
    for (const QFileInfo &entry : entries) {
        // One arg() call with three values fills all places in a single pass, so a file named "%1
        // and %2" keeps its name; chained calls would replace the markers inside it. isDir()
        // follows links, so a link to a folder counts as "dir".
        items << QStringLiteral("{ \"name\" :\"%1\",   \"path\" :\"%2\",   \"type\" :\"%3\" }")
                     .arg(JsonString::escape(entry.fileName()), JsonString::escape(entry.absoluteFilePath()),
                          entry.isDir() ? QStringLiteral("dir") : QStringLiteral("file"));
    }
    // This arg() applies to the closing literal alone, so a "%1" inside the joined entries is left
    // as it is. The root repeats sDir as it was asked for, escaped but not cleaned.
    return (QStringLiteral("{\"files\" : [ \r\n") + items.join(QStringLiteral(",\r\n"))
            + QStringLiteral("\r\n], \"root\":\"%1\"}").arg(JsonString::escape(sDir)))
        .toUtf8();
}

// Names that differ only in case (lower-casing ß, Σ, İ and the like
// included) and characters that need escaping.
QString randomName(QRandomGenerator &random)
{
    // There is no slash in the set, so a name is always a single path component. The dot is in it,
    // so "." or a hidden name can come out, and the caller has to skip those.
    static const QString sLetters = QString::fromUtf8("abcABC\u00df\u1e9e\u03c3\u03a3\u03c2\u0130i\u0131\u00e9\u00c9 -_.\"\\%1\t\U0001F3AC");
    QString sName;
    // Gives 1 to 6 picks, as bounded(6) yields 0 to 5. A pick can add a surrogate pair, so a name
    // may reach twelve UTF-16 units.
    const int iLength = 1 + random.bounded(6);
    for (int i = 0; i < iLength; ++i) {
        const QChar c = sLetters.at(random.bounded(sLetters.size()));
        // Never half a surrogate pair.
        sName += c.isHighSurrogate() ? QString::fromUtf8("\U0001F3AC") : c.isLowSurrogate() ? QStringLiteral("z") : QString(c);
    }
    return sName;
}

} // namespace

// Qt Test calls each function once for every row of the _data function that shares its name, or
// just once if there is none. QFETCH finds a column by name and type, so both must agree with
// addColumn.
class TestCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void getPath_data();
    void getPath();
    void unknownCommandGetsHeaderOnly_data();
    void unknownCommandGetsHeaderOnly();
    void browseFolder();
    void browseSizes_data();
    void browseSizes();
    void browseEscapesNames();
    void browseMissingOrFile();
    void browseMatchesQDir_data();
    void browseMatchesQDir();
    void browseSeesEveryChange_data();
    void browseSeesEveryChange();
    void deleteRemovesMovieFolder();
    void deleteKeepsLinkTargets();
    void deleteRefusesBadNames_data();
    void deleteRefusesBadNames();
};

void TestCommands::getPath_data()
{
    // Asked from the platform, because the folder depends on the user's configuration.
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addRow("home") << QByteArray("/secure?command=getpath...home...")
                          << "{\"root\":\"" + movies.toUtf8() + "\"}";
    QTest::addRow("drives") << QByteArray("/secure?command=getpath...drives...") << QByteArray("{\"root\":\"/media\"}");
    // With both markers in the target, drives wins even though home comes first.
    QTest::addRow("both") << QByteArray("/secure?command=getpath&...home......drives...")
                          << QByteArray("{\"root\":\"/media\"}");
    // Without a marker the answer is still a JSON object, with an empty root.
    QTest::addRow("neither") << QByteArray("/secure?command=getpath") << QByteArray("{\"root\":\"\"}");
}

void TestCommands::getPath()
{
    // Guards the getpath body for each marker, the movies folder coming from the platform.
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    ServerFixture fixture;
    LogCapture log;
    QCOMPARE(command(fixture.port(), target), body);
    const QStringList lines = log.lines();
    // The block is searched for by its title, since other lines may be logged before it. mid()
    // returns fewer lines if the log ends early, which fails the comparison instead of reading
    // past the end.
    const int i = lines.indexOf(QStringLiteral("DEBUG: HTTP response getpath"));
    QVERIFY(i >= 0);
    QCOMPARE(lines.mid(i, 4), (QStringList{"DEBUG: HTTP response getpath", "DEBUG: ---------------",
                                          "DEBUG: " + QString::fromUtf8(body), "DEBUG: ---------------"}));
}

void TestCommands::unknownCommandGetsHeaderOnly_data()
{
    QTest::addColumn<QByteArray>("target");
    // The folder exists, so only the capital letter sets this apart from a valid browse.
    QTest::addRow("capital B") << QByteArray("/secure?command=Browse&dir=%2F");
    QTest::addRow("unknown word") << QByteArray("/secure?command=list");
    QTest::addRow("no word") << QByteArray("/secure");
}

void TestCommands::unknownCommandGetsHeaderOnly()
{
    // Guards that a command word is compared exactly and an unknown one gets no body.
    QFETCH(QByteArray, target);
    ServerFixture fixture;
    QCOMPARE(command(fixture.port(), target), QByteArray());
}

void TestCommands::browseFolder()
{
    // Guards the listing's bytes: name order ignoring case, hidden and system entries left out, links typed by target.
    ServerFixture fixture;
    LogCapture log;
    QTemporaryDir dir;
    const QString d = dir.path();
    QVERIFY(touch(d + "/notes.txt"));
    QVERIFY(touch(d + "/a.avi"));
    QVERIFY(QDir(d).mkdir("Films"));
    QVERIFY(QDir(d).mkdir(".config"));
    QVERIFY(touch(d + "/.hidden.avi"));
    // A FIFO counts as a system entry and must not be listed.
    QCOMPARE(::mkfifo(QFile::encodeName(d + "/pipe").constData(), 0600), 0);
    // Nothing is ever created at "nowhere", so this link stays broken and must be left out, while
    // the next two resolve and are listed.
    QVERIFY(QFile::link(d + "/nowhere", d + "/broken"));
    QVERIFY(QFile::link(d + "/Films", d + "/linked"));
    QVERIFY(QFile::link(d + "/a.avi", d + "/Link.avi"));

    // Byte order would put "Films" and "Link.avi" before "a.avi". Ignoring case, "Link.avi" comes
    // before "linked" because the dot sorts before the letter e.
    const QByteArray expected = listing(d, {entry(d, "a.avi", "file"), entry(d, "Films", "dir"),
                                            entry(d, "Link.avi", "file"), entry(d, "linked", "dir"),
                                            entry(d, "notes.txt", "file")});
    const QByteArray body = browse(fixture.port(), d);
    QCOMPARE(body, expected);

    // Lines of the raw text can have something in front of "DEBUG:", hence the leading ".*" in the
    // pattern and endsWith() below.
    const QStringList lines = log.text().split('\n');
    const int i = lines.indexOf(QRegularExpression(".*DEBUG: HTTP response browse$"));
    QVERIFY(i >= 0);
    QVERIFY(lines.at(i + 1).endsWith("DEBUG: ---------------"));
    // The body is logged whole, its line breaks included.
    QVERIFY(log.text().contains("DEBUG: " + QString::fromUtf8(body) + "\n"));
}

void TestCommands::browseSizes_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addRow("empty") << QStringList{};
    QTest::addRow("one") << QStringList{"only.mkv"};
    // Given in an order that is neither the expected one nor hidden by byte order: "B" sorts
    // before "a" by bytes, but after it when case is ignored.
    QTest::addRow("two") << QStringList{"B.mkv", "a.mkv"};
}

void TestCommands::browseSizes()
{
    // Guards the separators: none after the last entry, exactly one between two.
    QFETCH(QStringList, names);
    ServerFixture fixture;
    QTemporaryDir dir;
    for (const QString &name : names)
        QVERIFY(touch(dir.filePath(name)));
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QList<QByteArray> entries;
    for (const QString &name : sorted)
        entries << entry(dir.path(), name, "file");
    const QByteArray body = browse(fixture.port(), dir.path());
    QCOMPARE(body, listing(dir.path(), entries));
    // The break after the opening bracket has no comma and isn't counted. Two names give 1, one
    // gives 0, and qMax keeps an empty folder at 0 instead of -1.
    QCOMPARE(body.count(",\r\n"), qMax(0, int(names.size()) - 1));
}

void TestCommands::browseEscapesNames()
{
    // Guards the JSON escaping of names and paths, so a client's parser accepts every listing.
    ServerFixture fixture;
    QTemporaryDir dir;
    // A backslash is an ordinary character in a file name here, so the folder itself needs
    // escaping in both the root and the entry's path.
    const QString sub = dir.path() + QString::fromUtf8("/Caf\u00e9 \"quoted\" back\\slash");
    QVERIFY(QDir().mkpath(sub));
    const QString name = QString::fromUtf8("tab\there \"x\" \\ \u00fc\u4e2d.avi");
    QVERIFY(touch(sub + "/" + name));

    const QByteArray body = browse(fixture.port(), sub);
    QVERIFY(body.contains("\\\"quoted\\\" back\\\\slash"));
    // Parsing the body and comparing with the original strings checks the round trip, whichever
    // valid escape the server picks for the tab.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + ": " + body));
    QCOMPARE(document.object().value("root").toString(), sub);
    const QJsonArray files = document.object().value("files").toArray();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0).toObject().value("name").toString(), name);
    QCOMPARE(files.at(0).toObject().value("path").toString(), sub + "/" + name);
    QCOMPARE(files.at(0).toObject().value("type").toString(), QStringLiteral("file"));
}

void TestCommands::browseMissingOrFile()
{
    // Guards the error body and the empty listing of a plain file.
    ServerFixture fixture;
    QTemporaryDir dir;
    // A missing folder, an absent dir parameter and an empty one must all give this same body.
    const QByteArray error = "{\"result\":\"\",\"errorMessage\":\"File or folder not found\"}";
    QCOMPARE(browse(fixture.port(), dir.path() + "/missing"), error);
    QCOMPARE(command(fixture.port(), "/secure?command=browse"), error);
    QCOMPARE(command(fixture.port(), "/secure?command=browse&dir="), error);

    const QString file = dir.path() + "/movie.avi";
    QVERIFY(touch(file));
    // An existing plain file is not an error: it gives a listing without entries, with the file's
    // own path as root.
    QCOMPARE(browse(fixture.port(), file), listing(file, {}));
}

void TestCommands::browseMatchesQDir_data()
{
    QTest::addColumn<int>("generated");
    QTest::addColumn<QString>("pathForm"); // appended to the folder's path
    QTest::addRow("every kind of entry") << 0 << QString();
    // Leads back to the same folder, but the root must repeat this spelling while the entries'
    // paths come out cleaned.
    QTest::addRow("every kind of entry, path not cleaned") << 0 << QStringLiteral("/./Films/../");
    QTest::addRow("20,000 entries") << 20000 << QString();
}

void TestCommands::browseMatchesQDir()
{
    // Guards the byte-identity of the browse answer with the listing QDir
    // gives: its filter (hidden, system, links), its order (names that differ
    // only in case, letters whose lower case differs from their folded case),
    // cleaned absolute paths and the escaping of every string.
    QFETCH(int, generated);
    QFETCH(QString, pathForm);
    ServerFixture fixture;
    QTemporaryDir dir;
    const QString d = dir.path();
    // The names that differ only in case need a file system that tells case apart. "%1 and %2"
    // would expose a template that is filled in more than once.
    for (const char *name : { "a.avi", "A.avi", "%1 and %2", "say \"hi\".avi", "back\\slash", "tab\there", ".hidden" })
        QVERIFY(touch(d + "/" + name));
    for (const char *name : { "Films", "films", ".config" })
        QVERIFY(QDir(d).mkdir(name));
    QCOMPARE(::mkfifo(QFile::encodeName(d + "/pipe").constData(), 0600), 0);
    QVERIFY(QFile::link(d + "/a.avi", d + "/link to file"));
    QVERIFY(QFile::link(d + "/Films", d + "/link to folder"));
    QVERIFY(QFile::link(d + "/pipe", d + "/link to pipe"));
    QVERIFY(QFile::link(d + "/nowhere", d + "/broken link"));
    // These bytes are no valid UTF-8, so the name can't be carried through a QString to touch().
    // The file is created from the raw bytes instead.
    const QByteArray invalid = QFile::encodeName(d) + "/not UTF-8 \xff\xfe";
    const int iFd = ::open(invalid.constData(), O_WRONLY | O_CREAT, 0600);
    QVERIFY(iFd >= 0);
    ::close(iFd);
    // The fixed seed gives the same sequence of names in each run, so a failure can be repeated.
    QRandomGenerator random(20000);
    // The counter advances only after an entry is created, so rejected names don't reduce the
    // total.
    for (int i = 0; i < generated;) {
        const QString sPath = d + "/" + randomName(random);
        // exists() follows links and is false for a broken one, so isSymLink() is needed to notice
        // a name already taken by such a link.
        if (QFileInfo::exists(sPath) || QFileInfo(sPath).isSymLink() || QFileInfo(sPath).fileName().startsWith('.'))
            continue;
        // Every tenth entry is a folder, which makes 2,000 of the 20,000.
        QVERIFY(i % 10 == 0 ? QDir().mkdir(sPath) : touch(sPath));
        ++i;
    }

    const QString sDir = d + pathForm;
    QElapsedTimer timer;
    // The times are printed for information; no limit is checked.
    timer.start();
    const QByteArray expected = referenceBrowse(sDir);
    const qint64 iReference = timer.restart();
    const QByteArray body = browse(fixture.port(), sDir);
    const qint64 iServed = timer.elapsed();
    qInfo("%lld entries: browse answered in %lld ms (the reference listing took %lld ms)",
          qlonglong(expected.count("\"name\" :")), iServed, iReference);
    QVERIFY(body == expected);
}

void TestCommands::browseSeesEveryChange_data()
{
    // What changes on disk between two browses of the same folder ("Shown",
    // a link "Here" to folder "A"); the second browse must see it.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("browsed"); // below the temporary folder
    for (const char *change : { "file added", "file removed", "file renamed", "folder added",
                                "file replaced by a folder", "folder made anew", "hidden file added",
                                "link re-pointed", "link's target changes type", "nothing" })
        QTest::addRow("%s", change) << QString::fromLatin1(change) << QStringLiteral("/Shown");
    // Here the browsed path itself is the link, so the whole listing changes from the content of
    // "A" to that of "B".
    QTest::addRow("browsed through a link, re-pointed") << QStringLiteral("link re-pointed") << QStringLiteral("/Here");
}

void TestCommands::browseSeesEveryChange()
{
    // Guards the kept answers of browse: a repeated browse is answered from
    // what was kept only while the kernel reports no change that the
    // listing would show, and never differs from a fresh listing.
    QFETCH(QString, change);
    QFETCH(QString, browsed);
    ServerFixture fixture;
    QTemporaryDir dir;
    const QString d = dir.path();
    const QString shown = d + "/Shown";
    // "B" gets a subfolder and "A" a file, so a listing of one can't be mistaken for the other.
    for (const QString &folder : { shown, d + "/A", d + "/B", d + "/B/inside" })
        QVERIFY(QDir().mkpath(folder));
    QVERIFY(touch(shown + "/clip.avi"));
    QVERIFY(touch(d + "/A/a.avi"));
    QVERIFY(touch(d + "/target"));
    QVERIFY(QFile::link(d + "/A", d + "/Here"));
    const QString sDir = d + browsed;
    // Made before the first browse so that the kept answer lists it as a file. The later change
    // happens to the target outside "Shown", whose own entries stay the same.
    if (change == "link's target changes type")
        QVERIFY(QFile::link(d + "/target", shown + "/link"));

    // Twice, so that the second answer is the kept one.
    QCOMPARE(browse(fixture.port(), sDir), referenceBrowse(sDir));
    QCOMPARE(browse(fixture.port(), sDir), referenceBrowse(sDir));
    // Taken before the change, to show further down that the change really alters the listing.
    const QByteArray before = referenceBrowse(sDir);

    if (change == "file added") {
        QVERIFY(touch(shown + "/new.avi"));
    } else if (change == "file removed") {
        QVERIFY(QFile::remove(shown + "/clip.avi"));
    } else if (change == "file renamed") {
        QVERIFY(QFile::rename(shown + "/clip.avi", shown + "/renamed.avi"));
    } else if (change == "folder added") {
        QVERIFY(QDir(shown).mkdir("Sub"));
    } else if (change == "file replaced by a folder") {
        QVERIFY(QFile::remove(shown + "/clip.avi"));
        QVERIFY(QDir(shown).mkdir("clip.avi"));
    } else if (change == "folder made anew") {
        // The path stays the same but a different directory now stands behind it, with other
        // content.
        QVERIFY(QDir(shown).removeRecursively());
        QVERIFY(QDir().mkpath(shown));
        QVERIFY(touch(shown + "/other.avi"));
    } else if (change == "hidden file added") {
        QVERIFY(touch(shown + "/.hidden"));
    } else if (change == "link re-pointed") {
        // Through "/Here" the existing link is used. For "Shown" a new link to "A" is made first
        // and then replaced, so the listing gains an entry named "pointer".
        const QString link = browsed == "/Here" ? d + "/Here" : shown + "/pointer";
        if (browsed != "/Here")
            QVERIFY(QFile::link(d + "/A", link));
        // Removes the link itself; folder "A" stays.
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(d + "/B", link));
    } else if (change == "link's target changes type") {
        QVERIFY(QFile::remove(d + "/target"));
        QVERIFY(QDir(d).mkdir("target"));
    }

    const QByteArray expected = referenceBrowse(sDir);
    // A change that left the listing as it was would prove nothing. The two exempt rows are those
    // whose listing must stay the same.
    if (change != "nothing" && change != "hidden file added")
        QVERIFY(expected != before);
    // The first answer must notice the change, and the second checks what was kept after it.
    QCOMPARE(browse(fixture.port(), sDir), expected);
    QCOMPARE(browse(fixture.port(), sDir), expected);
}

void TestCommands::deleteRemovesMovieFolder()
{
    // Guards complete removal (hidden files, subfolders), the header-only answer and the log lines.
    ServerFixture fixture;
    LogCapture log;
    const QString movie = fixture.root() + "/Movie 1";
    QVERIFY(QDir().mkpath(movie + "/sub/.deeper"));
    QVERIFY(touch(movie + "/.hidden"));
    QVERIFY(touch(movie + "/stream-001.ts"));
    QVERIFY(touch(movie + "/sub/.deeper/x"));
    // A plain QDir listing omits both this FIFO and the broken link below. If a removal missed
    // either, the folder would not be empty and could not be removed.
    QCOMPARE(::mkfifo(QFile::encodeName(movie + "/fifo").constData(), 0600), 0);
    QVERIFY(QFile::link(movie + "/gone", movie + "/broken"));
    // A neighbour with a similar name, which must survive.
    QVERIFY(QDir().mkpath(fixture.root() + "/Movie 2"));

    // The name must be decoded: "Movie%201" stands for the folder "Movie 1".
    QCOMPARE(command(fixture.port(), "/secure?command=delete&name=Movie%201"), QByteArray());
    QVERIFY(!QFileInfo::exists(movie));
    QVERIFY(QFileInfo(fixture.root() + "/Movie 2").isDir());

    const QStringList lines = log.lines();
    const int i = lines.indexOf(QStringLiteral("INFO : DELETE movie in Movie 1"));
    QVERIFY(i >= 0);
    // The answer to a delete is logged under the word "create", and its empty body shows as a bare
    // "DEBUG: " between the rules.
    QCOMPARE(lines.mid(i + 1, 4), (QStringList{"DEBUG: HTTP response create", "DEBUG: ---------------", "DEBUG: ",
                                              "DEBUG: ---------------"}));

    // A second delete finds nothing and answers the same.
    QCOMPARE(command(fixture.port(), "/secure?command=delete&name=Movie%201"), QByteArray());
    QVERIFY(QFileInfo(fixture.root() + "/Movie 2").isDir());
}

void TestCommands::deleteKeepsLinkTargets()
{
    // Guards that links are removed as links and their targets are never entered.
    ServerFixture fixture;
    // Lives outside the server's root, so anything missing from it afterwards was reached through
    // a link.
    QTemporaryDir outside;
    QVERIFY(touch(outside.filePath("keep.txt")));
    QVERIFY(QDir().mkpath(outside.filePath("folder")));
    QVERIFY(touch(outside.filePath("folder/keep2.txt")));

    const QString movie = fixture.root() + "/Film";
    QVERIFY(QDir().mkpath(movie));
    QVERIFY(QFile::link(outside.path(), movie + "/outside"));
    QVERIFY(QFile::link(outside.filePath("keep.txt"), movie + "/file-link"));
    // A movie that is itself a link to a folder elsewhere.
    QVERIFY(QFile::link(outside.filePath("folder"), fixture.root() + "/Linked"));

    // The answers are not compared here; the checks below look at the disk alone.
    command(fixture.port(), "/secure?command=delete&name=Film");
    command(fixture.port(), "/secure?command=delete&name=Linked");
    QVERIFY(!QFileInfo::exists(movie));
    // isSymLink() looks at the link itself, whereas exists() would follow it and also be false if
    // the link remained but its target were gone.
    QVERIFY(!QFileInfo(fixture.root() + "/Linked").isSymLink());
    QVERIFY(QFileInfo(outside.filePath("keep.txt")).isFile());
    QVERIFY(QFileInfo(outside.filePath("folder/keep2.txt")).isFile());
}

void TestCommands::deleteRefusesBadNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addRow("empty") << QByteArray("");
    // A null array, unlike the empty one above, makes the test leave out the name parameter
    // altogether.
    QTest::addRow("missing") << QByteArray();
    QTest::addRow("dot") << QByteArray(".");
    QTest::addRow("dot dot") << QByteArray("..");
    // Decodes to "a/../..". As "a" exists in the root, following it would end at the root's
    // parent.
    QTest::addRow("encoded path") << QByteArray("a%2F..%2F..");
    // Plain dots once decoded, so a check of the raw text alone would miss them.
    QTest::addRow("encoded dots") << QByteArray("%2E%2E");
    // This folder really exists below the root, so it survives only if the name is refused, not
    // because nothing was found.
    QTest::addRow("plain slash") << QByteArray("a/b");
}

void TestCommands::deleteRefusesBadNames()
{
    // Guards the root folder and everything above it against names that leave the root.
    QFETCH(QByteArray, name);
    QTemporaryDir parent;
    // The root sits one level below the temporary folder, so a delete that climbs with ".." would
    // take sibling.txt along.
    const QString root = parent.filePath("Root");
    QVERIFY(QDir().mkpath(root + "/a/b"));
    QVERIFY(touch(root + "/a/b/keep.ts"));
    QVERIFY(touch(parent.filePath("sibling.txt")));

    ServerFixture fixture;
    // Written after the fixture is built and before restart(), so that the restarted server works
    // with this root.
    QSettings().setValue(SettingsKey::Root, root);
    fixture.restart();
    const QByteArray target = name.isNull() ? QByteArray("/secure?command=delete")
                                            : "/secure?command=delete&name=" + name;
    // A refused name gets the same empty body as a successful delete, so only the files checked
    // below tell the two apart.
    QCOMPARE(command(fixture.port(), target), QByteArray());
    QVERIFY(QFileInfo(root + "/a/b/keep.ts").isFile());
    QVERIFY(QFileInfo(parent.filePath("sibling.txt")).isFile());
}

REELBEAM_TEST_MAIN(TestCommands)
#include "tst_commands.moc"
