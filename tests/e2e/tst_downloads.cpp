/*
 * Makes a short clip with ffmpeg, has the running program turn it into a movie, and fetches that
 * movie over HTTP with curl to check the file, its headers and its listing. The setup must come
 * first, as it writes the clip and starts the one program that the test talks to. The test is then
 * a single chain: create, early download, wait for completion, whole download, resumed download,
 * delete. Later steps lean on earlier ones, since the bytes of the whole download are the measure
 * for the resumed one.
 */
#include "programundertest.h"
#include "rawclient.h"
#include "testenvironment.h"
#include "toolrun.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// At 25 frames a second this gives 750 frames, a count the test compares exactly.
constexpr int kClipSeconds = 30;

// The top-level boxes of an MP4, in file order.
QStringList topBoxes(const QByteArray &mp4)
{
    QStringList boxes;
    qint64 iAt = 0;
    // A box header is at least 8 bytes: a big-endian size, then a four-letter type. The size
    // counts from the start of the box, so a first box of size 32 puts the next one at offset 32.
    while (iAt + 8 <= mp4.size()) {
        const auto *p = reinterpret_cast<const uchar *>(mp4.constData() + iAt);
        // Widened before the shift, because a first byte of 128 or more would not fit a signed
        // 32-bit int after moving up 24 bits.
        qint64 iSize = (qint64(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        const QString sType = QString::fromLatin1(mp4.mid(iAt + 4, 4));
        // Size 1 means that the real size follows the type as 64 bits, in bytes 8 to 15. It counts
        // the longer header too, so the step to the next box stays the same.
        if (iSize == 1 && iAt + 16 <= mp4.size()) {
            iSize = 0;
            for (int i = 8; i < 16; ++i)
                iSize = (iSize << 8) | p[i];
        }
        // Ends the walk, keeping the boxes found so far. A size of 0 would otherwise loop on the
        // same offset forever.
        if (iSize < 8)
            break;
        boxes << sType;
        iAt += iSize;
    }
    return boxes;
}

// curl, as a person downloads: the body into a file, the head on stdout.
bool curl(const QStringList &arguments, QByteArray *pHead = nullptr)
{
    QProcess process;
    // Callers must pass --output, or the body would mix with the head on stdout. Without --fail,
    // curl exits with 0 on an HTTP error as well, so a refusal counts as a finished download whose
    // status the caller reads from the head.
    process.start("curl", QStringList{"--silent", "--show-error", "--dump-header", "-"} + arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "curl" << arguments << process.readAllStandardError();
        return false;
    }
    if (pHead)
        *pHead = process.readAllStandardOutput();
    return true;
}

} // namespace

// A complete movie goes along for offline viewing as one MP4, made from its
// segments with no encode: every frame in it, the index first, resumable
// with ranges, and never a file cut short while the movie is being made.
class TestDownloads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void downloadOfACompleteMovie();
    void cleanupTestCase();

private:
    QString address(const QString &sTarget) const
    {
        // The target goes in last: its percent escapes, such as %20, would be taken for place
        // markers by a later arg(). It must come already encoded.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_program.port()).arg(sTarget);
    }

    ProgramUnderTest m_program;
    QTemporaryDir m_downloads;
};

void TestDownloads::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg") && TestEnvironment::hasProgram("ffprobe"), "ffmpeg");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("curl"), "curl");
    QVERIFY(m_downloads.isValid());
    const QString sVideos = m_program.home() + "/Videos";
    QVERIFY(QDir().mkpath(sVideos));
    QVERIFY(ToolRun::run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    QStringLiteral("testsrc2=size=320x180:rate=25:duration=%1").arg(kClipSeconds), "-f",
                                    "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(kClipSeconds),
                                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                    sVideos + "/Été à la mer.mp4"}));
    QVERIFY(m_program.start({"--headless"}));
    QVERIFY(m_program.waitUntilAnswering());
}

void TestDownloads::downloadOfACompleteMovie()
{
    const QString sInput = m_program.home() + "/Videos/Été à la mer.mp4";
    const QByteArray created = RawClient::sendJson(
        m_program.port(), "POST", "/api/movies",
        QJsonDocument(QJsonObject{{"file", sInput}, {"preset", "phone"}}).toJson(QJsonDocument::Compact));
    QCOMPARE(RawClient::status(created), 201);
    const QString sName = QStringLiteral("Été à la mer");
    // Stays empty when the server chose another name, which fails the check below.
    const QString sAddress = QJsonDocument::fromJson(RawClient::body(created)).object().value("name").toString() == sName
                                 ? QStringLiteral("/api/movies/%1/download").arg(QString::fromLatin1(QUrl::toPercentEncoding(sName)))
                                 : QString();
    QVERIFY(!sAddress.isEmpty());

    // While it is being made: a clear refusal, never part of a file.
    QByteArray early;
    QVERIFY(curl({"--output", m_downloads.filePath("early.mp4"), address(sAddress)}, &early));
    // The state is read after the answer, so a movie still unfinished now was unfinished then, and
    // 409 was the only right reply.
    if (m_program.apiMovie(sName).value("state").toString() != "complete") {
        QVERIFY2(early.startsWith("HTTP/1.1 409 Conflict\r\n"), early.constData());
        QFile refusal(m_downloads.filePath("early.mp4"));
        QVERIFY(refusal.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(refusal.readAll()).object().value("errorMessage").toString(),
                 QStringLiteral("The movie is not complete: it can be downloaded once it is made"));
    } else {
        qWarning("the movie was complete before the first download was asked for");
    }
    // The address is read before the state: if the movie completes between the two, the check
    // still holds.
    QVERIFY(m_program.apiMovie(sName).value("download").isNull()
            || m_program.apiMovie(sName).value("state").toString() == "complete");

    QTRY_COMPARE_WITH_TIMEOUT(m_program.apiMovie(sName).value("state").toString(), QStringLiteral("complete"), 180000);
    const QJsonObject listed = m_program.apiMovie(sName);
    QCOMPARE(listed.value("download").toString(), sAddress);
    QVERIFY(listed.value("downloadBytes").toDouble() > 0);

    // Whole: named for the movie, the index before the media data, and
    // every frame of the movie in it.
    QByteArray head;
    const QString sWhole = m_downloads.filePath("whole.mp4");
    QVERIFY(curl({"--output", sWhole, address(sAddress)}, &head));
    QVERIFY2(head.startsWith("HTTP/1.1 200 OK\r\n"), head.constData());
    // The plain name has one underscore for each accented letter; the second form carries the same
    // name as percent-encoded UTF-8, É being C3 89.
    QVERIFY2(head.contains("\r\nContent-Disposition: attachment; filename=\"_t_ _ la mer.mp4\"; "
                           "filename*=UTF-8''%C3%89t%C3%A9%20%C3%A0%20la%20mer.mp4\r\n"),
             head.constData());
    QVERIFY(head.contains("\r\nAccept-Ranges: bytes\r\n"));
    QFile whole(sWhole);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray wholeBytes = whole.readAll();
    QVERIFY(head.contains("\r\nContent-Length: " + QByteArray::number(wholeBytes.size()) + "\r\n"));
    const QStringList boxes = topBoxes(wholeBytes);
    // A missing mdat gives -1 and fails the comparison too.
    QVERIFY2(boxes.indexOf("moov") >= 0 && boxes.indexOf("moov") < boxes.indexOf("mdat"), qPrintable(boxes.join(' ')));
    const int iMovieFrames = ToolRun::videoFrames(m_program.root() + "/" + sName + "/stream.m3u8");
    QCOMPARE(iMovieFrames, kClipSeconds * 25);
    QCOMPARE(ToolRun::videoFrames(sWhole), iMovieFrames);
    QCOMPARE(m_program.apiMovie(sName).value("downloadBytes").toDouble(), double(wholeBytes.size()));
    QCOMPARE(m_program.apiMovie(sName).value("downloadMade").toBool(), true);

    // Broken off at half, then resumed with "curl -C -": the same bytes.
    const QString sPart = m_downloads.filePath("part.mp4");
    // Ranges include their last byte: of 1001 bytes, the half is 500 and the range 0-499. "-C -"
    // then takes the length of the part file as its offset and appends from byte 500.
    const qint64 iHalf = wholeBytes.size() / 2;
    QVERIFY(curl({"--range", QStringLiteral("0-%1").arg(iHalf - 1), "--output", sPart, address(sAddress)}, &head));
    QVERIFY2(head.startsWith("HTTP/1.1 206 Partial Content\r\n"), head.constData());
    QCOMPARE(QFileInfo(sPart).size(), iHalf);
    QVERIFY(curl({"-C", "-", "--output", sPart, address(sAddress)}, &head));
    QVERIFY2(head.startsWith("HTTP/1.1 206 Partial Content\r\n"), head.constData());
    QFile part(sPart);
    QVERIFY(part.open(QIODevice::ReadOnly));
    QVERIFY(part.readAll() == wholeBytes);

    // Deleted with the movie.
    QCOMPARE(RawClient::status(RawClient::sendJson(m_program.port(), "DELETE",
                                                   "/api/movies/" + QString::fromLatin1(QUrl::toPercentEncoding(sName)), "{}")),
             200);
    // Checked with no wait, so the folder must be gone by the time the 200 arrives.
    QVERIFY(!QFileInfo::exists(m_program.root() + "/" + sName));
}

void TestDownloads::cleanupTestCase()
{
    QVERIFY(m_program.quit());
}

REELBEAM_TEST_MAIN(TestDownloads)
#include "tst_downloads.moc"
