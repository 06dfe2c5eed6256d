/*
 * Runs the program on a folder of generated videos and talks to its media server over the loopback
 * interface, through a Python control point script and through raw HTTP requests. initTestCase
 * makes the videos, starts the program and stores the device's UDN and description port, which the
 * tests rely on. They share this one running program, so a movie made or a position set by one
 * test is still there for the next. controlPoint() returns a scenario's JSON report, while
 * control() wraps a body from soapBrowse() into a request that RawClient sends to the stored port.
 */
#include "dlna/didlwriter.h"
#include "dlna/dlnasettings.h"
#include "programundertest.h"
#include "processusage.h"
#include "rawclient.h"
#include "testenvironment.h"
#include "toolrun.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>
#include <unistd.h>

namespace {

// The same interpreter checks for the gi modules in initTestCase and later runs the script, so the
// check holds for the script's imports too.
const QString Python = QStringLiteral("/usr/bin/python3");
const QString Script = QStringLiteral(REELBEAM_SOURCE_DIR "/tests/dlna/controlpoint.py");

} // namespace

// The media server as TVs meet it: found by SSDP, browsed by a control
// point, and safe against what a hostile device on the network sends.
class TestDlna : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase first and cleanupTestCase last, and runs the tests between them
    // in the order declared here. browseBothTrees therefore sees the tree before moviesTree adds a
    // movie to it.
    void initTestCase();
    void cleanupTestCase();
    void discovery();
    void browseBothTrees();
    void pagingIsConsistent();
    void moviesTree();
    void hostile_data();
    void hostile();
    void pageOfALargeFolderIsQuick();
    void slowControlPointsHoldUpNobody();
    void bookmarksAreTheWebPlayersPositions_data();
    void bookmarksAreTheWebPlayersPositions();

private:
    // The control point's JSON report of a scenario, within a bound.
    QJsonObject controlPoint(const QStringList &arguments);
    // The description server's port, from the SSDP answer's Location.
    quint16 descriptionPort();
    QByteArray soapBrowse(const QByteArray &objectId) const;
    // A SOAP Browse request to the directory's control address.
    QByteArray control(const QByteArray &body) const;

    ProgramUnderTest m_program;
    // Members are destroyed in reverse order, so this folder goes before m_program does;
    // cleanupTestCase quits the program before either.
    QTemporaryDir m_videos;
    QString m_sUdn;
    // Zero means not found. It is set once, at the end of initTestCase, and the raw requests to
    // the media server depend on it.
    quint16 m_iDescriptionPort = 0;
};

void TestDlna::initTestCase()
{
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(QStringLiteral("gssdp-discover")), "gssdp-discover (gssdp-tools)");
    REQUIRE_COMPONENT(TestEnvironment::hasProgram(QStringLiteral("ffmpeg")), "ffmpeg");
    QProcess gi;
    // require_version raises an error when the typelib of that version is not installed, which
    // makes the interpreter exit with a code other than 0. An interpreter that cannot be started
    // makes waitForFinished return false.
    gi.start(Python, {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('GUPnP', '1.6'); "
                                                           "gi.require_version('GUPnPAV', '1.0')")});
    REQUIRE_COMPONENT(gi.waitForFinished(30000) && gi.exitCode() == 0,
                      "python3-gi with gir1.2-gupnp-1.6 and gir1.2-gupnp-av-1.0");

    // One tiny video, its subtitles, a subfolder, and large folders of links
    // to the same video (probe cost is that of one small file).
    QVERIFY(m_videos.isValid());
    const QString sClip = m_videos.filePath(QStringLiteral("clip.mp4"));
    // The size of 320x240 and the duration of one second come back in browseBothTrees, which waits
    // for the listing to show them; change them in both places.
    QVERIFY(ToolRun::run(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc=size=320x240:rate=10:duration=1"), QStringLiteral("-c:v"),
                          QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), sClip}));
    // The base name is that of clip.mp4, which ties the subtitles to the video. browseBothTrees
    // looks for the word Hello in what the server returns.
    QFile srt(m_videos.filePath(QStringLiteral("clip.srt")));
    QVERIFY(srt.open(QIODevice::WriteOnly));
    srt.write("1\n00:00:00,000 --> 00:00:01,000\nHello\n");
    srt.close();
    QVERIFY(QDir(m_videos.path()).mkpath(QStringLiteral("sub")));
    // The counts are repeated in the tests: pagingIsConsistent expects exactly 1,000 entries, and
    // pageOfALargeFolderIsQuick asks for a page out of 5,000.
    for (const auto &[sFolder, iCount] : {std::pair<QString, int>{QStringLiteral("thousand"), 1000},
                                          std::pair<QString, int>{QStringLiteral("large"), 5000}}) {
        QVERIFY(QDir(m_videos.path()).mkpath(sFolder));
        for (int i = 0; i < iCount; ++i) {
            // The number is padded to five digits, so i = 7 gives v00007.mp4 and sorting by name
            // equals sorting by number.
            const QString sLink = m_videos.filePath(QStringLiteral("%1/v%2.mp4").arg(sFolder).arg(i, 5, 10, QLatin1Char('0')));
            // Hard links make each name a regular file without a second copy of the data. They
            // need one file system, which holds because both names lie in the same temporary
            // folder.
            QVERIFY(::link(QFile::encodeName(sClip).constData(), QFile::encodeName(sLink).constData()) == 0);
        }
    }
    // The program runs as the test account: it reads the videos.
    QVERIFY(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), m_videos.path()}) == 0);

    // The setting must be in place before the start, so that the program finds its folder when it
    // comes up.
    m_program.setSetting(QStringLiteral("dlnaFolders"), m_videos.path());
    QVERIFY(m_program.start());
    QVERIFY(m_program.waitUntilAnswering());
    // The UDN is computed from the host name and the program's root instead of being read from the
    // network. descriptionPort() searches for it in the answers, so it has to be set first.
    m_sUdn = DlnaSettings::udnFor(QStringLiteral("program-test"), m_program.root());
    m_iDescriptionPort = descriptionPort();
    QVERIFY2(m_iDescriptionPort != 0, "the media server is not announced on lo");
}

void TestDlna::cleanupTestCase()
{
    m_program.quit();
}

quint16 TestDlna::descriptionPort()
{
    // Announced within a few seconds of the start; M-SEARCH answers come at once.
    const QRegularExpression location(QStringLiteral("Location: http://127\\.0\\.0\\.1:(\\d+)/"));
    quint16 iPort = 0;
    const bool bFound = QTest::qWaitFor(
        [&] {
            QByteArray output;
            ToolRun::run(QStringLiteral("timeout"),
                         {QStringLiteral("6"), QStringLiteral("gssdp-discover"), QStringLiteral("-i"), QStringLiteral("lo"),
                          QStringLiteral("--timeout=3"), QStringLiteral("-t"),
                          QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1")},
                         &output, 10000);
            const QString sText = QString::fromUtf8(output);
            // Matching starts at the UDN, not at the beginning of the text, so the Location of
            // another media server listed earlier is not taken by mistake.
            const qsizetype iAt = sText.indexOf(m_sUdn);
            if (iAt < 0)
                return false;
            const QRegularExpressionMatch match = location.match(sText, iAt);
            iPort = match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
            return iPort != 0;
        },
        30000);
    return bFound ? iPort : 0;
}

// Runs the script with the interface, the address and the UDN, followed by the scenario and its
// own arguments. A failed run gives an empty object, so a caller that compares a value finds it
// missing.
QJsonObject TestDlna::controlPoint(const QStringList &arguments)
{
    QByteArray output;
    if (!ToolRun::run(Python, QStringList{Script, QStringLiteral("lo"), QStringLiteral("127.0.0.1"), m_sUdn} + arguments, &output, 120000)) {
        // What the server said meanwhile, for the failure's cause.
        qWarning("%s", m_program.output().right(3000).constData());
        return {};
    }
    // Only the last line is parsed, so whatever the script prints before its report does no harm.
    // Without trimmed() the final line feed would make the last piece empty. Text that is not JSON
    // also ends up as an empty object.
    return QJsonDocument::fromJson(output.trimmed().split('\n').last()).object();
}

// The description's path is the UDN without its first five characters, the prefix uuid:, followed
// by .xml.
void TestDlna::discovery()
{
    // gssdp-discover found the device (initTestCase); its description names
    // both services, the computer and the icons.
    const QByteArray description = RawClient::get(m_iDescriptionPort,
                                                  QStringLiteral("/%1.xml").arg(m_sUdn.mid(5)));
    QCOMPARE(RawClient::status(description), 200);
    const QByteArray body = RawClient::body(description);
    QVERIFY(body.contains("<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"));
    QVERIFY(body.contains("urn:schemas-upnp-org:service:ContentDirectory:1"));
    QVERIFY(body.contains("urn:schemas-upnp-org:service:ConnectionManager:1"));
    QVERIFY(body.contains("<friendlyName>Reelbeam on program-test</friendlyName>"));
    QVERIFY(body.contains("<UDN>" + m_sUdn.toUtf8() + "</UDN>"));
    const QByteArray icon = RawClient::get(m_iDescriptionPort, QStringLiteral("/icon-120.png"));
    QCOMPARE(RawClient::status(icon), 200);
    // These are the first four bytes of the PNG signature. The hexadecimal escape ends after 89
    // because P is not a hexadecimal digit.
    QVERIFY(RawClient::body(icon).startsWith("\x89PNG"));
}

void TestDlna::browseBothTrees()
{
    const QJsonObject report = controlPoint({QStringLiteral("tree")});
    QCOMPARE(report.value(QStringLiteral("friendlyName")).toString(), QStringLiteral("Reelbeam on program-test"));
    QVERIFY(!report.contains(QStringLiteral("mismatches")));
    QStringList titles;
    for (const QJsonValue &container : report.value(QStringLiteral("containers")).toArray())
        titles.append(container[QStringLiteral("title")].toString());
    // The shared folder is titled by its last path component, so /tmp/abc would appear as abc.
    for (const QString &sTitle : {QStringLiteral("Movies"), QStringLiteral("Folders"), m_videos.path().section('/', -1),
                                  QStringLiteral("sub"), QStringLiteral("thousand"), QStringLiteral("large")})
        QVERIFY2(titles.contains(sTitle), qPrintable(titles.join(',')));

    const auto clipOf = [](const QJsonObject &tree) {
        // Returns the first item titled clip, or an empty object when there is none. It takes the
        // tree as an argument because the listing is fetched again further down.
        for (const QJsonValue &item : tree.value(QStringLiteral("items")).toArray()) {
            if (item[QStringLiteral("title")].toString() == QLatin1String("clip"))
                return item.toObject();
        }
        return QJsonObject();
    };
    const QJsonObject clip = clipOf(report);
    QVERIFY(!clip.isEmpty());
    QCOMPARE(clip.value(QStringLiteral("class")).toString(), QStringLiteral("object.item.videoItem"));
    // No path in an object ID.
    QVERIFY(!clip.value(QStringLiteral("id")).toString().contains('/'));
    const QJsonArray resources = clip.value(QStringLiteral("res")).toArray();
    // The video comes first and its subtitles second. Both are read by index below, so the size is
    // checked before that.
    QVERIFY(resources.size() >= 2);
    const QString sFile = m_videos.filePath(QStringLiteral("clip.mp4"));
    // Percent-encoding covers the slashes too, so /tmp/clip.mp4 becomes %2Ftmp%2Fclip.mp4. The
    // path must be the last arg(): put in before the port, its %2F would hold a %2 that the next
    // arg() could take for a place marker.
    QCOMPARE(resources.at(0)[QStringLiteral("uri")].toString(),
             QStringLiteral("http://127.0.0.1:%1/api/file?file=%2")
                 .arg(m_program.port())
                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(sFile))));
    QVERIFY(resources.at(0)[QStringLiteral("protocolInfo")].toString().startsWith(QLatin1String("http-get:*:video/mp4:")));
    QVERIFY(resources.at(0)[QStringLiteral("protocolInfo")].toString().contains(QLatin1String("DLNA.ORG_OP=01")));
    QCOMPARE(resources.at(0)[QStringLiteral("size")].toInteger(), QFileInfo(sFile).size());
    QCOMPARE(resources.at(1)[QStringLiteral("protocolInfo")].toString(), QStringLiteral("http-get:*:text/srt:*"));
    QVERIFY(clip.value(QStringLiteral("xml")).toString().contains(QLatin1String("CaptionInfoEx")));
    // The subtitles' address serves the sidecar file.
    const QUrl subtitles(resources.at(1)[QStringLiteral("uri")].toString());
    // Without scheme and authority only the path and the query are left, which is what goes into
    // the request line; the port is passed separately.
    const QByteArray srt = RawClient::get(m_program.port(), subtitles.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    QCOMPARE(RawClient::status(srt), 200);
    QVERIFY(RawClient::body(srt).contains("Hello"));
    // Its poster is an image.
    const QJsonObject poster = report.value(QStringLiteral("poster")).toObject();
    QCOMPARE(poster.value(QStringLiteral("type")).toString(), QStringLiteral("image/jpeg"));
    QVERIFY(poster.value(QStringLiteral("jpeg")).toBool());

    // The listing did not wait for the probe; a later one has what it found.
    const auto probed = [&] {
        // Each call browses anew, so the retries below see a fresh listing and not the first
        // report. The expected values are those given to ffmpeg in initTestCase.
        const QString sXml = clipOf(controlPoint({QStringLiteral("tree")})).value(QStringLiteral("xml")).toString();
        return sXml.contains(QLatin1String("duration=\"0:00:01.000\""))
            && sXml.contains(QLatin1String("resolution=\"320x240\""));
    };
    QTRY_VERIFY_WITH_TIMEOUT(probed(), 60000);
}

void TestDlna::moviesTree()
{
    // Taken before the movie is created, so that the comparison below shows that the new movie
    // raised the update ID.
    const int iUpdateBefore = controlPoint({QStringLiteral("tree")}).value(QStringLiteral("updateId")).toInt();
    QVERIFY(iUpdateBefore > 0);
    const QByteArray created = RawClient::sendJson(
        m_program.port(), QStringLiteral("POST"), QStringLiteral("/api/movies"),
        QJsonDocument(QJsonObject{{QStringLiteral("file"), m_videos.filePath(QStringLiteral("clip.mp4"))},
                                  {QStringLiteral("preset"), QStringLiteral("phone")}})
            .toJson(QJsonDocument::Compact));
    QCOMPARE(RawClient::status(created), 201);
    // The server chooses the movie's name. It serves below to poll the state, to check the title
    // and to build the expected address.
    const QString sName = QJsonDocument::fromJson(RawClient::body(created)).object().value(QStringLiteral("name")).toString();
    QTRY_COMPARE_WITH_TIMEOUT(m_program.apiMovie(sName).value(QStringLiteral("state")).toString(),
                              QStringLiteral("complete"), 180000);

    // Listed under Movies as its download, which a player can fetch at once:
    // the server makes it on request.
    const QJsonObject report = controlPoint({QStringLiteral("tree")});
    QVERIFY(report.value(QStringLiteral("updateId")).toInt() > iUpdateBefore);
    QString sMoviesId;
    // Finds the ID of the Movies container first, because an item names its parent by ID and not
    // by title. If nothing matches, movie stays empty and the title comparison fails.
    for (const QJsonValue &container : report.value(QStringLiteral("containers")).toArray()) {
        if (container[QStringLiteral("title")].toString() == QLatin1String("Movies"))
            sMoviesId = container[QStringLiteral("id")].toString();
    }
    QJsonObject movie;
    for (const QJsonValue &item : report.value(QStringLiteral("items")).toArray()) {
        if (item[QStringLiteral("parent")].toString() == sMoviesId)
            movie = item.toObject();
    }
    QCOMPARE(movie.value(QStringLiteral("title")).toString(), sName);
    QCOMPARE(movie.value(QStringLiteral("class")).toString(), QStringLiteral("object.item.videoItem.movie"));
    const QJsonObject resource = movie.value(QStringLiteral("res")).toArray().at(0).toObject();
    QCOMPARE(resource.value(QStringLiteral("uri")).toString(),
             QStringLiteral("http://127.0.0.1:%1/api/movies/%2/download")
                 .arg(m_program.port())
                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(sName))));
    QVERIFY(resource.value(QStringLiteral("protocolInfo")).toString().startsWith(QLatin1String("http-get:*:video/mp4:")));
    QVERIFY(movie.value(QStringLiteral("albumArt")).toString().endsWith(QLatin1String("/poster.jpg")));
    // The path is kept fully encoded, since a decoded space in the name would break the request
    // line. The range asks for the first 100 bytes.
    const QByteArray ranged = "GET " + QUrl(resource.value(QStringLiteral("uri")).toString()).path(QUrl::FullyEncoded).toUtf8()
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-99\r\nConnection: close\r\n\r\n";
    // A 206 shows that the range was honoured. Any other answer counts as not ready yet, and the
    // request is sent again.
    QTRY_VERIFY_WITH_TIMEOUT(RawClient::exchange(m_program.port(), ranged, 60000).data.startsWith("HTTP/1.1 206"), 120000);
}

void TestDlna::pagingIsConsistent()
{
    // Pages of 70 do not divide 1,000 evenly: 14 full ones cover 980 entries and the last holds
    // 20, so a short final page is tested too. As many unique entries as parsed ones means that no
    // page repeats an entry of another.
    const QJsonObject report = controlPoint({QStringLiteral("page"), QStringLiteral("thousand"), QStringLiteral("70")});
    QCOMPARE(report.value(QStringLiteral("totals")).toArray(), QJsonArray{1000});
    QCOMPARE(report.value(QStringLiteral("parsed")).toInt(), 1000);
    QCOMPARE(report.value(QStringLiteral("unique")).toInt(), 1000);
}

// Builds the body of a Browse call. The object ID is put in without escaping, so that hostile_data
// can pass an entity reference or a NUL byte through it. BrowseMetadata asks for the object itself
// and not its children, which keeps the answer small.
QByteArray TestDlna::soapBrowse(const QByteArray &objectId) const
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
           "<u:Browse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><ObjectID>"
        + objectId
        + "</ObjectID><BrowseFlag>BrowseMetadata</BrowseFlag><Filter>*</Filter><StartingIndex>0</StartingIndex>"
          "<RequestedCount>0</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>";
}

QByteArray TestDlna::control(const QByteArray &body) const
{
    // The length is counted in bytes from the finished body, so padding and NUL bytes are included
    // and the server knows where the request ends.
    return "POST /control/contentdirectory HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_iDescriptionPort)
        + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
          "SOAPAction: \"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\"\r\nConnection: close\r\n"
        "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

void TestDlna::hostile_data()
{
    QTest::addColumn<QByteArray>("request");
    // What the answer holds: a status line's code and, for a SOAP fault,
    // its UPnP error.
    QTest::addColumn<QByteArray>("expected");

    // UPnP's error 701 says that there is no such object: a path is treated like any unknown ID.
    QTest::newRow("dot-dot id") << control(soapBrowse("../../etc")) << QByteArray("<errorCode>701</errorCode>");
    QTest::newRow("absolute path id") << control(soapBrowse("/etc/passwd")) << QByteArray("<errorCode>701</errorCode>");
    // The explicit length of 6 keeps the bytes after the NUL, where the constructor would
    // otherwise stop. An ID cut at the NUL would be 0, which the server does answer, so this row
    // tells the two cases apart.
    QTest::newRow("NUL in id") << control(soapBrowse(QByteArray("0\0/etc", 6))) << QByteArray("<s:Fault>");
    // The envelope in front of the spaces is an ordinary Browse, so only the size is there to be
    // refused. The blanks around 413 match it as the code in the status line and not as part of a
    // longer number.
    QTest::newRow("1 MB body") << control(soapBrowse("0") + QByteArray(1024 * 1024, ' ')) << QByteArray(" 413 ");
    QTest::newRow("external entity")
        << control("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                + soapBrowse("&e;"))
        << QByteArray(" 400 ");
    // Each level names the one below it ten times, so l1 stands for 10 copies of ha and l9 for a
    // thousand million, about 2 GB of text from a request of a few kilobytes.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; ++i)
        laughs += QStringLiteral("<!ENTITY l%1 \"&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;\">").arg(i).arg(i - 1).toUtf8();
    QTest::newRow("billion laughs") << control(laughs + "]>" + soapBrowse("&l9;")) << QByteArray(" 400 ");
    // GUPnP itself takes a callback on the interface's network; only the
    // subscriber's own address is taken here.
    const auto subscribe = [this](const QByteArray &callback) {
        return "SUBSCRIBE /event/contentdirectory HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_iDescriptionPort)
            + "\r\nCALLBACK: <" + callback + ">\r\nNT: upnp:event\r\nTIMEOUT: Second-300\r\nConnection: close\r\n\r\n";
    };
    QTest::newRow("SUBSCRIBE for another host") << subscribe("http://127.0.0.2:8080/steal") << QByteArray(" 412 ");
    QTest::newRow("SUBSCRIBE for another network") << subscribe("http://192.0.2.77:8080/steal") << QByteArray(" 412 ");
    // This row has to succeed. It shows that the two before it are refused for their address and
    // not for the form of the request.
    QTest::newRow("SUBSCRIBE for itself (taken)") << subscribe("http://127.0.0.1:9/events") << QByteArray("SID: uuid:");
}

void TestDlna::hostile()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    // Despite the name, the answer is an acceptance in the row where the client subscribes for
    // itself.
    const RawClient::Result refused = RawClient::exchange(m_iDescriptionPort, request, 10000);
    QVERIFY2(refused.data.contains(expected), refused.data.left(400).constData());
    // A successful Browse carries this element, as the check at the end shows, so its absence
    // means that nothing was listed.
    QVERIFY(!refused.data.contains("<Result>"));

    // A normal Browse is answered within a second afterwards.
    const RawClient::Result answered = RawClient::exchange(m_iDescriptionPort, control(soapBrowse("0")), 1000);
    QVERIFY2(answered.data.startsWith("HTTP/1.1 200"), answered.data.left(300).constData());
    QVERIFY(answered.data.contains("<Result>"));
}

void TestDlna::pageOfALargeFolderIsQuick()
{
    // A page of 100 of 5,000 files: the median of five answers, as the
    // control point measures them, under 50 ms (a generous factor under
    // AddressSanitizer).
    const QJsonObject report = controlPoint({QStringLiteral("time"), QStringLiteral("large"), QStringLiteral("100"),
                                             QStringLiteral("5")});
    QList<double> times;
    for (const QJsonValue &value : report.value(QStringLiteral("ms")).toArray())
        times.append(value.toDouble());
    // Checked before times.at(2) is read, which needs at least three values; an empty report stops
    // here.
    QCOMPARE(times.size(), 5);
    // After sorting, the middle one of five is at index 2: 48, 12, 15, 14 and 300 become 12, 14,
    // 15, 48 and 300, with a median of 15. A single slow answer cannot decide the result.
    std::sort(times.begin(), times.end());
    qInfo("page of 100 in a folder of 5000: median %.1f ms", times.at(2));
    QVERIFY2(times.at(2) < 50.0 * ProcessUsage::MemorySlack, qPrintable(QString::number(times.at(2))));
}

void TestDlna::slowControlPointsHoldUpNobody()
{
    // Guards against one control point that stops half-way through its
    // request holding up the others: twenty such connections stay open (the
    // server never ends them) while a Browse is answered. A server that
    // served them in turn would not answer at all; the bound only leaves
    // room for a slow machine.
    const QByteArray request = control(soapBrowse("0"));
    // Keeps the sockets alive until the test ends. A socket left to the loop would be destroyed at
    // the end of its pass and close its connection.
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int i = 0; i < 20; ++i) {
        // Odd connections send 40 bytes, which end just before the line feed of the request line.
        // Even ones leave out the last 30 bytes of the body, so the server still waits for what
        // Content-Length announced.
        auto pSocket = std::make_unique<QTcpSocket>();
        pSocket->connectToHost(QHostAddress::LocalHost, m_iDescriptionPort);
        QVERIFY(pSocket->waitForConnected(5000));
        // Every other one stops in its head, the rest in their bodies.
        pSocket->write(request.left(i % 2 ? 40 : request.size() - 30));
        // No event loop runs in this loop, so the wait is what pushes the buffered bytes out to
        // the server.
        QVERIFY(pSocket->waitForBytesWritten(5000));
        stalled.push_back(std::move(pSocket));
    }
    const RawClient::Result answered = RawClient::exchange(m_iDescriptionPort, request, 10000);
    QVERIFY2(answered.data.startsWith("HTTP/1.1 200"), answered.data.left(300).constData());
    QVERIFY(answered.data.contains("<Result>"));
    for (const auto &pSocket : stalled)
        QCOMPARE(pSocket->state(), QAbstractSocket::ConnectedState);
}

void TestDlna::bookmarksAreTheWebPlayersPositions_data()
{
    // The two actions take a position in different forms: UpdateObject an element with a time,
    // X_SetBookmark a plain number of seconds. Both rows use the same clip, so their positions
    // must differ, or the second could pass on what the first left behind.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("seconds");
    QTest::newRow("UpdateObject") << QStringLiteral("UpdateObject")
                                  << QStringLiteral("<upnp:lastPlaybackPosition>0:00:01.500</upnp:lastPlaybackPosition>")
                                  << 1.5;
    // Both positions lie past the end of the one-second clip, so the test relies on a position
    // being kept as given and not cut to the duration.
    QTest::newRow("X_SetBookmark") << QStringLiteral("X_SetBookmark") << QStringLiteral("3") << 3.0;
}

void TestDlna::bookmarksAreTheWebPlayersPositions()
{
    // Guards that a position a TV leaves is the one the web player resumes
    // from, and the one the TV reads back.
    QFETCH(QString, action);
    QFETCH(QString, value);
    QFETCH(double, seconds);
    const QJsonObject report = controlPoint({QStringLiteral("bookmark"), QStringLiteral("clip"), action, value});
    // The default of -1 makes a report without an error field fail, where a plain toInt() would
    // give 0 and look like success.
    QCOMPARE(report.value(QStringLiteral("error")).toInt(-1), 0);
    QCOMPARE(report.value(QStringLiteral("position")).toString(), DidlWriter::duration(seconds));

    const QByteArray answer = RawClient::get(m_program.port(), QStringLiteral("/api/positions"));
    const QJsonArray files =
        QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object().value(QStringLiteral("files")).toArray();
    // Positions are listed under the canonical path, so links in the temporary folder's path have
    // to be resolved before comparing.
    const QString sClip = QFileInfo(m_videos.filePath(QStringLiteral("clip.mp4"))).canonicalFilePath();
    // Stays at -1 when the clip is not listed, a value that no row expects.
    double dKept = -1;
    for (const QJsonValue &file : files) {
        if (file[QStringLiteral("file")].toString() == sClip)
            dKept = file[QStringLiteral("position")].toDouble();
    }
    QCOMPARE(dKept, seconds);
}

// Runs the tests with a QCoreApplication, which gives processes and sockets their event handling
// without needing a display.
QTEST_GUILESS_MAIN(TestDlna)
#include "tst_dlna.moc"
