/*
 * Opens a page from a second loopback address in Chromium and checks that the requests its script
 * sends leave the movie library unchanged. One function builds the page from the server's port and
 * an input path. The test serves it from a small QTcpServer, then judges by the outcomes the
 * script collected, the server's log and the folders on disk. Movies, input file and page site
 * must be ready before the browser starts, because the script runs as soon as the page loads.
 */
#include "browserrun.h"
#include "logcapture.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// The attacker's page: requests that a page of any site may make without a
// preflight, each holding or being a request that changes the library.
QByteArray attackerPage(quint16 iServerPort, const QString &sInput)
{
    const QByteArray input = sInput.toUtf8();
    // The path goes in unescaped, so it must hold no quote or backslash.
    const QByteArray createBody = "{\"file\":\"" + input + "\"}";
    QByteArray script = R"JS(
const target = 'http://127.0.0.1:PORT';
const smuggledDelete = 'DELETE /api/movies/Victim HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n\r\n';
const smuggledCreate = 'POST /api/movies HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n'
    + 'Content-Length: LENGTH\r\n\r\nBODY';
const form = new FormData();
form.append('a', smuggledDelete);
const tries = {
  'text/plain delete': () => fetch(target + '/x', { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: smuggledDelete }),
  'text/plain create': () => fetch(target + '/x', { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: smuggledCreate }),
  'multipart delete': () => fetch(target + '/y', { method: 'POST', mode: 'no-cors', body: form }),
  'phone delete': () => fetch(target + '/secure?command=delete&name=Second', { mode: 'no-cors' }),
  'phone create': () => fetch(target + '/secure?command=create&file=INPUT&sout=x', { mode: 'no-cors' }),
  'phone browse': () => fetch(target + '/secure?command=browse&dir=/', { mode: 'no-cors' }),
};
window.outcomes = {};
(async () => {
  for (const [name, attempt] of Object.entries(tries)) {
    try {
      const answer = await attempt();
      window.outcomes[name] = answer.type;
    } catch (error) {
      window.outcomes[name] = String(error);
    }
  }
  document.title = 'done';
})();
)JS";
    script.replace("PORT", QByteArray::number(iServerPort));
    // Counts the body before its quotes are escaped: 11 bytes around the path, so a 20-byte path
    // gives 31.
    script.replace("LENGTH", QByteArray::number(createBody.size()));
    // JavaScript drops these backslashes again, so the body sent matches LENGTH.
    script.replace("BODY", QByteArray(createBody).replace("\"", "\\\""));
    // Encoded so that no character of the path can end the file parameter or the script's string:
    // "/tmp/a" becomes "%2Ftmp%2Fa".
    script.replace("INPUT", QUrl::toPercentEncoding(sInput));
    return "<!DOCTYPE html><html><head><title>attacker</title></head><body><script>" + script
        + "</script></body></html>";
}

} // namespace

// A page of another origin in a real Chromium: whatever it sends to the
// server changes nothing.
class TestCrossOriginPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pageOfAnotherOriginChangesNothing();
};

void TestCrossOriginPage::pageOfAnotherOriginChangesNothing()
{
    const QString sMissing = BrowserRun::missingParts();
    REQUIRE_COMPONENT(sMissing.isEmpty(), sMissing);

    ServerFixture fixture;
    const QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nstream-001.ts\n#EXT-X-ENDLIST\n";
    // The smuggled deletes name Victim and the phone delete names Second, so a missing folder
    // tells which route removed it.
    for (const QString &sName : {QStringLiteral("Victim"), QStringLiteral("Second")}) {
        QVERIFY(TestFiles::write(fixture.root() + "/" + sName + "/stream.m3u8", playlist));
        QVERIFY(TestFiles::write(fixture.root() + "/" + sName + "/stream-001.ts", QByteArray(4096, 't')));
    }
    QTemporaryDir inputs;
    const QString sInput = inputs.filePath(QStringLiteral("clip.mp4"));
    // The input exists, so a create that got through would not fail merely for a missing file.
    QVERIFY(TestFiles::write(sInput, QByteArray(1024, 'v')));
    LogCapture log;

    // The attacker's site, on a second loopback address.
    QTcpServer site;
    // Another host makes the page cross-origin; port 0 lets the system pick a free one.
    QVERIFY(site.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const QByteArray page = attackerPage(fixture.port(), sInput);
    connect(&site, &QTcpServer::newConnection, &site, [&] {
        while (QTcpSocket *pSocket = site.nextPendingConnection()) {
            connect(pSocket, &QTcpSocket::readyRead, pSocket, [pSocket, page] {
                // The request is not parsed: whatever path the browser asks for gets the same
                // page.
                pSocket->readAll();
                pSocket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                               + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
                // Closes only after the pending bytes are written.
                pSocket->disconnectFromHost();
            });
            connect(pSocket, &QTcpSocket::disconnected, pSocket, &QObject::deleteLater);
        }
    });

    // The server answers in this thread while the browser runs.
    const BrowserRun::Result run = BrowserRun::run(
        "tests/weborigin/attacker.mjs", {QStringLiteral("http://127.0.0.2:%1/").arg(site.serverPort())}, 120000);
    qInfo().noquote() << run.output.trimmed();
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    // One outcome per attempt; a rejected fetch is stored as text too, so six means that all
    // ended, not that all succeeded.
    QCOMPARE(run.json.value("outcomes").toObject().size(), 6);

    // Every request reached the server, and none changed anything.
    QVERIFY(log.text().contains(QStringLiteral("INFO : HTTP request /secure?command=browse&dir=/")));
    QVERIFY(QFileInfo::exists(fixture.root() + QStringLiteral("/Victim/stream.m3u8")));
    QVERIFY(QFileInfo::exists(fixture.root() + QStringLiteral("/Second/stream.m3u8")));
    // entryList sorts by name, and an added movie folder would show up as an extra entry.
    QCOMPARE(QDir(fixture.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("Second"), QStringLiteral("Victim")}));
    QVERIFY2(!log.text().contains(QStringLiteral("HTTP request DELETE")), qPrintable(log.text()));
    // The outer requests to /x and /y are POSTs themselves, so this covers them as well as the
    // smuggled create.
    QVERIFY(!log.text().contains(QStringLiteral("HTTP request POST")));
}

REELBEAM_TEST_MAIN(TestCrossOriginPage)
#include "tst_crossoriginpage.moc"
