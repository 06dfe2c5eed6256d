/*
 * Sends hand-built requests to a running server and compares whole response heads, line by line
 * and in order, with heads put together from the row and the file on disk. initTestCase() writes
 * one clip and starts the server, and the later tests share both. A test that has to change a file
 * uses another name, so the clip keeps its content and validators throughout. The expected
 * validators are read from the file's status at the time of the check.
 */
#include "http/rangedfile.h"
#include "http/responsewriter.h"
#include "rawclient.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

// 1000 bytes that differ from place to place, so that a wrong offset shows.
QByteArray clipBytes(int iSize, int iSeed)
{
    QByteArray bytes(iSize, Qt::Uninitialized);
    // The factor 7 and the prime 251 share no divisor, so a value returns only after 251 bytes.
    // Seed 0 starts 0, 7, 14 and seed 1 starts 1, 8, 15; the two differ at each position, so old
    // and new content cannot be confused.
    for (int i = 0; i < iSize; ++i)
        bytes[i] = char((i * 7 + iSeed) % 251);
    return bytes;
}

// The ETag and Last-Modified values to expect for a file as it is on disk now. Both are empty if
// the file cannot be looked up.
struct Validators
{
    QByteArray tag;
    QByteArray lastModified;
};

Validators validatorsOf(const QString &sPath)
{
    struct stat status;
    if (::stat(QFile::encodeName(sPath).constData(), &status) != 0)
        return {};
    // The tag is made from the time in nanoseconds, the date from whole seconds, so two changes
    // within one second can differ in the tag alone. The seconds are widened before the
    // multiplication: 1700000000 s becomes 1.7e18, which fits in 64 bits but not in 32. The
    // server's own functions do the formatting, so these tests check what is sent and not how a
    // tag is spelled.
    return {RangedFile::entityTag(status.st_size, qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec),
            ResponseWriter::httpDate(QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec, Qt::UTC))};
}

// The answer's head without its Date line, and its body.
QList<QByteArray> headWithoutDate(const QByteArray &response)
{
    QList<QByteArray> lines = RawClient::headerLines(response);
    // Date depends on the moment of the answer. With it gone, the rest of the head can be compared
    // exactly.
    lines.removeIf([](const QByteArray &line) { return line.startsWith("Date: "); });
    return lines;
}

} // namespace

// A video file played as it is (GET /api/file): byte ranges and validators,
// checked byte for byte over a socket, as a browser and a resumed download
// receive them.
class TestFileRanges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void ranges_data();
    void ranges();
    void fileChangedBetweenRequests();
    void refusals_data();
    void refusals();
    void positions();

private:
    QByteArray get(const QString &sPath, const QList<QByteArray> &fields, const QByteArray &method = "GET");

    // Declared before the server, so it is destroyed after it and the folder is still there while
    // the server shuts down.
    QTemporaryDir m_dir;
    std::unique_ptr<ServerFixture> m_pServer;
    // The clip of 1000 bytes. ranges() relies on its size and content, so no test may write to
    // this path.
    QString m_sClip;
};

void TestFileRanges::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_sClip = m_dir.filePath("clip.mp4");
    QVERIFY(TestFiles::write(m_sClip, clipBytes(1000, 0)));
    m_pServer = std::make_unique<ServerFixture>();
}

QByteArray TestFileRanges::get(const QString &sPath, const QList<QByteArray> &fields, const QByteArray &method)
{
    // The path is percent-encoded so that a line feed in it, as in one of the refusals, cannot
    // break the request line. The fields are sent exactly as the rows spell them, which a regular
    // HTTP client might not do.
    QByteArray request = method + " /api/file?file=" + QUrl::toPercentEncoding(sPath) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray &field : fields)
        request += field + "\r\n";
    // The added empty line ends the head; without it the server would go on waiting for more
    // fields.
    return RawClient::exchange(m_pServer->port(), request + "\r\n").data;
}

void TestFileRanges::ranges_data()
{
    QTest::addColumn<QList<QByteArray>>("fields"); // "TAG" and "DATE" stand for the file's validators
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange"); // empty: none
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("length"); // -1: no body and no length

    using F = QList<QByteArray>;
    QTest::newRow("whole") << F{} << 200 << QByteArray() << 0 << 1000;
    // Both ends of a range are included, so 0-1 is two bytes.
    QTest::newRow("bytes=0-1") << F{"Range: bytes=0-1"} << 206 << QByteArray("bytes 0-1/1000") << 0 << 2;
    // A suffix counts from the end: the last 100 of 1000 bytes start at 1000 - 100 = 900. One
    // longer than the file is cut to the whole file, but stays a 206.
    QTest::newRow("suffix") << F{"Range: bytes=-100"} << 206 << QByteArray("bytes 900-999/1000") << 900 << 100;
    QTest::newRow("suffix longer than the file") << F{"Range: bytes=-5000"} << 206 << QByteArray("bytes 0-999/1000") << 0 << 1000;
    QTest::newRow("open end") << F{"Range: bytes=990-"} << 206 << QByteArray("bytes 990-999/1000") << 990 << 10;
    // An end past the file is cut to the last byte, 999, which leaves 995 to 999, five bytes. Only
    // the start decides whether a range can be met.
    QTest::newRow("last past the end") << F{"Range: bytes=995-5000"} << 206 << QByteArray("bytes 995-999/1000") << 995 << 5;
    QTest::newRow("last byte") << F{"Range: bytes=999-999"} << 206 << QByteArray("bytes 999-999/1000") << 999 << 1;
    QTest::newRow("past the end") << F{"Range: bytes=1000-"} << 416 << QByteArray("bytes */1000") << 0 << 0;
    QTest::newRow("empty suffix") << F{"Range: bytes=-0"} << 416 << QByteArray("bytes */1000") << 0 << 0;
    // Several ranges are answered with the whole file, as RFC 9110 allows.
    QTest::newRow("several ranges") << F{"Range: bytes=0-1,5-6"} << 200 << QByteArray() << 0 << 1000;
    // A Range that is malformed or in an unknown unit is ignored and not refused, so this and the
    // next three rows get the whole file with a 200.
    QTest::newRow("backwards") << F{"Range: bytes=5-1"} << 200 << QByteArray() << 0 << 1000;
    QTest::newRow("other unit") << F{"Range: items=0-1"} << 200 << QByteArray() << 0 << 1000;
    QTest::newRow("signed") << F{"Range: bytes=-1-2"} << 200 << QByteArray() << 0 << 1000;
    // The number is about 1e20, more than 64 bits can hold. It counts as unreadable and not as
    // past the end, hence 200 and not 416.
    QTest::newRow("huge") << F{"Range: bytes=99999999999999999999-"} << 200 << QByteArray() << 0 << 1000;
    // If-Range keeps the range just while the validator is current. If it is stale, the Range is
    // dropped and the whole file sent, so the client does not join parts of two versions.
    QTest::newRow("if-range current tag") << F{"Range: bytes=10-19", "If-Range: TAG"} << 206
                                          << QByteArray("bytes 10-19/1000") << 10 << 10;
    QTest::newRow("if-range stale tag") << F{"Range: bytes=10-19", "If-Range: \"3e8-1\""} << 200 << QByteArray() << 0
                                        << 1000;
    QTest::newRow("if-range current date") << F{"Range: bytes=10-19", "If-Range: DATE"} << 206
                                           << QByteArray("bytes 10-19/1000") << 10 << 10;
    QTest::newRow("if-range stale date") << F{"Range: bytes=10-19", "If-Range: Mon, 01 Jan 2001 00:00:00 GMT"} << 200
                                         << QByteArray() << 0 << 1000;
    QTest::newRow("if-none-match current") << F{"If-None-Match: TAG"} << 304 << QByteArray() << 0 << -1;
    // If-None-Match compares weakly, so the W/ in front of the tag does not matter, and a match
    // anywhere in the list is enough.
    QTest::newRow("if-none-match in a list") << F{"If-None-Match: \"x\", W/TAG"} << 304 << QByteArray() << 0 << -1;
    QTest::newRow("if-none-match star") << F{"If-None-Match: *"} << 304 << QByteArray() << 0 << -1;
    QTest::newRow("if-none-match stale") << F{"If-None-Match: \"3e8-1\""} << 200 << QByteArray() << 0 << 1000;
    QTest::newRow("if-modified-since now") << F{"If-Modified-Since: DATE"} << 304 << QByteArray() << 0 << -1;
    QTest::newRow("if-modified-since earlier") << F{"If-Modified-Since: Mon, 01 Jan 2001 00:00:00 GMT"} << 200
                                               << QByteArray() << 0 << 1000;
    // If-None-Match wins over If-Modified-Since.
    QTest::newRow("if-none-match stale, modified-since now")
        << F{"If-None-Match: \"3e8-1\"", "If-Modified-Since: DATE"} << 200 << QByteArray() << 0 << 1000;
}

void TestFileRanges::ranges()
{
    QFETCH(QList<QByteArray>, fields);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(int, first);
    QFETCH(int, length);
    const Validators validators = validatorsOf(m_sClip);
    // The markers are replaced in upper case only, so header names such as "If-Modified-Since" are
    // left alone.
    for (QByteArray &field : fields)
        field.replace("TAG", validators.tag).replace("DATE", validators.lastModified);
    const QByteArray response = get(m_sClip, fields);

    QList<QByteArray> expected{"HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpAnswer::reasonPhrase(status)};
    // A 416 has length 0 and a 304 has -1: neither has a Content-Type, and just the 416 announces
    // "Content-Length: 0".
    if (length > 0)
        expected << "Content-Type: video/mp4";
    if (length >= 0)
        expected << "Content-Length: " + QByteArray::number(length);
    // These are expected whatever the status, so a client can renew its validators from a 304 or
    // 416 too.
    expected << "Accept-Ranges: bytes"
             << "ETag: " + validators.tag << "Last-Modified: " + validators.lastModified << "Cache-Control: no-cache";
    if (!contentRange.isEmpty())
        expected << "Content-Range: " + contentRange;
    expected << "X-Content-Type-Options: nosniff"
             << "Connection: close";
    QCOMPARE(headWithoutDate(response), expected);
    QCOMPARE(RawClient::body(response), length > 0 ? clipBytes(1000, 0).mid(first, length) : QByteArray());

    // HEAD, as a TV or a download manager asks first: the same head, and
    // not one byte after it.
    const QByteArray headOnly = get(m_sClip, fields, "HEAD");
    QCOMPARE(headWithoutDate(headOnly), expected);
    QVERIFY(headOnly.endsWith("\r\n\r\n"));
    QCOMPARE(RawClient::body(headOnly), QByteArray());
}

// A file replaced under its name between two requests: the first answer's
// validator no longer holds, so a resumed download gets the whole new file,
// never a range of it spliced onto the old one.
void TestFileRanges::fileChangedBetweenRequests()
{
    const QString sPath = m_dir.filePath("changing.mp4");
    QVERIFY(TestFiles::write(sPath, clipBytes(1000, 1)));
    const QByteArray firstPart = get(sPath, {"Range: bytes=0-499"});
    QCOMPARE(RawClient::status(firstPart), 206);
    QCOMPARE(RawClient::body(firstPart), clipBytes(1000, 1).left(500));
    const QByteArray oldTag = validatorsOf(sPath).tag;

    // The same size, a new content and time.
    QVERIFY(TestFiles::write(sPath, clipBytes(1000, 2)));
    // Set by hand because two writes in quick succession can get the same time from a coarse file
    // system clock. With equal sizes the tag might then stay the same. The first entry is the
    // access time, the second the modification time.
    const struct timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
    QVERIFY(::utimes(QFile::encodeName(sPath).constData(), times) == 0);
    // Makes sure of the premise: with an unchanged tag the checks below would say nothing about a
    // stale one.
    QVERIFY(validatorsOf(sPath).tag != oldTag);

    // Without If-Range this would be a 206 with bytes 500 to 999 of the new content, which do not
    // belong to the half already fetched.
    const QByteArray resumed = get(sPath, {"Range: bytes=500-", "If-Range: " + oldTag});
    QCOMPARE(RawClient::status(resumed), 200);
    QVERIFY(headWithoutDate(resumed).contains("ETag: " + validatorsOf(sPath).tag));
    QCOMPARE(RawClient::body(resumed), clipBytes(1000, 2));
    const QByteArray revalidated = get(sPath, {"If-None-Match: " + oldTag});
    QCOMPARE(RawClient::status(revalidated), 200);
    QCOMPARE(RawClient::body(revalidated), clipBytes(1000, 2));
}

void TestFileRanges::refusals_data()
{
    QTest::addColumn<QString>("path"); // "DIR" is the test's folder
    QTest::addColumn<int>("status");
    QTest::newRow("relative") << "clip.mp4" << 400;
    QTest::newRow("dot dot") << "DIR/../clip.mp4" << 400;
    QTest::newRow("control character") << "DIR/cl\nip.mp4" << 400;
    // The file exists, so the 400 is for its name. That holds for clip.txt below as well, whereas
    // none.mp4 has a proper name and gets a 404.
    QTest::newRow("hidden") << "DIR/.clip.mp4" << 400;
    QTest::newRow("not a video's name") << "DIR/clip.txt" << 400;
    QTest::newRow("missing") << "DIR/none.mp4" << 404;
    // The name is accepted for this row and the next; it is the kind of file on disk that is
    // refused.
    QTest::newRow("fifo") << "DIR/fifo.mp4" << 400;
    QTest::newRow("folder") << "DIR/folder.mp4" << 400;
}

void TestFileRanges::refusals()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    // Written so that the refusals by name cannot be mistaken for a missing file.
    QVERIFY(TestFiles::write(m_dir.filePath(".clip.mp4"), "x"));
    QVERIFY(TestFiles::write(m_dir.filePath("clip.txt"), "x"));
    // The folder is shared by all the rows, and mkfifo fails if the name is taken, so the FIFO of
    // the row before is removed first. mkpath below accepts a folder that already exists.
    QFile::remove(m_dir.filePath("fifo.mp4"));
    QVERIFY(::mkfifo(QFile::encodeName(m_dir.filePath("fifo.mp4")).constData(), 0600) == 0);
    QVERIFY(QDir().mkpath(m_dir.filePath("folder.mp4")));
    const QByteArray response = get(path.replace("DIR", m_dir.path()), {});
    QCOMPARE(RawClient::status(response), status);
    // A refusal must not offer ranges, or a client might try to resume a download that never
    // began.
    QVERIFY(!headWithoutDate(response).contains("Accept-Ranges: bytes"));
}

// Where the player left a file it plays as it is, kept and listed.
void TestFileRanges::positions()
{
    const QString sTarget = "/api/file/position?file=" + QUrl::toPercentEncoding(m_sClip);
    QCOMPARE(RawClient::status(RawClient::sendJson(m_pServer->port(), "PUT", sTarget, R"({"position":12.5,"duration":100})")),
             204);
    // The rejected requests come after the accepted one for the same file, so the 12.5 found in
    // the list below also shows that they left the stored position alone.
    QCOMPARE(RawClient::status(RawClient::sendJson(m_pServer->port(), "PUT", sTarget, R"({"position":-1})")), 400);
    QCOMPARE(RawClient::status(RawClient::sendJson(m_pServer->port(), "PUT", sTarget, R"({"position":"x"})")), 400);
    QCOMPARE(RawClient::status(RawClient::sendJson(m_pServer->port(), "PUT",
                                                   "/api/file/position?file=" + QUrl::toPercentEncoding(m_dir.filePath("x.txt")),
                                                   R"({"position":1})")),
             400);
    const QByteArray listed = RawClient::get(m_pServer->port(), "/api/positions");
    QCOMPARE(RawClient::status(listed), 200);
    const QJsonArray files = QJsonDocument::fromJson(RawClient::body(listed)).object().value("files").toArray();
    // A single entry: the request for x.txt was refused by its name and stored nothing.
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0)["file"].toString(), m_sClip);
    QCOMPARE(files.at(0)["position"].toDouble(), 12.5);
    // 12.5 of 100 is an eighth of the duration, too little to count as watched.
    QCOMPARE(files.at(0)["watched"].toBool(), false);
}

REELBEAM_TEST_MAIN(TestFileRanges)
#include "tst_fileranges.moc"
