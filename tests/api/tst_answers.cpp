/*
 * Checks the exact bytes that ResponseWriter makes of each HttpAnswer, without opening a socket.
 * Table rows pair a function that builds an answer with the head and body expected of it, and the
 * test functions compare the head line by line, in order. The Date line changes with the clock, so
 * it is masked before comparing and has a test of its own. Answers that carry no bytes are checked
 * by their kind alone.
 */
#include "http/httpanswer.h"
#include "http/pendinganswer.h"
#include "http/responsewriter.h"
#include "rawclient.h"
#include "testenvironment.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

namespace {

// The Date of the standard form: an IMF-fixdate ([rfc9110] 5.6.7).
QDateTime standardDate(const QByteArray &text)
{
    // The shape is checked before parsing, so that a missing leading zero, a lower-case name or
    // trailing text gives an invalid date instead of depending on how lenient the parser is.
    static const QRegularExpression shape(
        QStringLiteral("\\A(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
                       "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT\\z"));
    const QString sText = QString::fromLatin1(text);
    if (!shape.match(sText).hasMatch())
        return {};
    // The last four characters, " GMT", are cut off because the format has no zone. The parsed
    // time therefore starts as local time; setting the spec to UTC keeps the clock reading and
    // changes only its meaning. Without that, the date would be off by the machine's UTC offset.
    QDateTime date = QLocale::c().toDateTime(sText.chopped(4), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    date.setTimeSpec(Qt::UTC);
    return date;
}

// Five seconds in either direction leave room for a slow run between writing the head and checking
// it. An invalid date never counts as now.
bool isNow(const QDateTime &date)
{
    return date.isValid() && qAbs(date.secsTo(QDateTime::currentDateTimeUtc())) <= 5;
}

// The head's lines with a current IMF-fixdate replaced by "Date: *"; the
// phones' date is masked as RawClient masks it.
QList<QByteArray> standardHeadWithoutDate(const QByteArray &bytes)
{
    // The date is masked only when it is well formed and current. Otherwise the line stays as it
    // was sent, so the comparison with "Date: *" fails and shows the offending text.
    QList<QByteArray> lines = RawClient::headerLines(bytes);
    if (lines.size() >= 2 && lines.at(1).startsWith("Date: ") && isNow(standardDate(lines.at(1).mid(6))))
        lines[1] = "Date: *";
    return lines;
}

// Builds the expected head in the order of sending: status, date, type, length, the answer's own
// fields, then Connection. An empty type leaves its line out, while the length is there even when
// it is 0.
QList<QByteArray> standardHead(const QByteArray &statusLine, const QByteArray &contentType, qint64 iLength,
                               const QList<QByteArray> &fields)
{
    QList<QByteArray> lines = {statusLine, "Date: *"};
    if (!contentType.isEmpty())
        lines << "Content-Type: " + contentType;
    lines << "Content-Length: " + QByteArray::number(iLength);
    return lines + fields + QList<QByteArray>{"Connection: close"};
}

// The JSON and error rows expect both of these fields; the rows made with standard() expect only
// the second, next to the fields they pass in.
const QByteArray kNoStore = "Cache-Control: no-store";
const QByteArray kNoSniff = "X-Content-Type-Options: nosniff";

using MakeAnswer = std::function<HttpAnswer()>;

} // namespace

// Lets Qt Test keep the function in a table column and fetch it again by type. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(MakeAnswer)

class TestAnswers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs a slot ending in "_data" first and then calls the slot of the same name once
    // per row, so the two names must stay in step.
    void phoneHeads_data();
    void phoneHeads();
    void segmentHead();
    void standardHeads_data();
    void standardHeads();
    void dates();
    void kindsWithoutBytes();
};

// Every phone answer but a segment's has the header the phones have always
// received; RawClient's expectations are the ones the socket tests check.
void TestAnswers::phoneHeads_data()
{
    // The column names and types must match the QFETCH lines of phoneHeads(). The answer is stored
    // as a function, so it is built inside the test and not while the table is filled.
    QTest::addColumn<MakeAnswer>("make");
    QTest::addColumn<QList<QByteArray>>("head");
    QTest::addColumn<QByteArray>("body");

    // The length counts UTF-8 bytes, not characters: "é" takes two and "!" one, which makes 3.
    QTest::newRow("text") << MakeAnswer([] { return HttpAnswer::phoneText(QStringLiteral("text/html"), QStringLiteral("é!")); })
                          << RawClient::expectedHeader("text/html", 3) << QByteArray("\xc3\xa9!");
    QTest::newRow("empty text") << MakeAnswer([] { return HttpAnswer::phoneText(QStringLiteral("text/html"), QString()); })
                                << RawClient::expectedHeader("text/html", 0) << QByteArray();
    QTest::newRow("playlist")
        << MakeAnswer([] { return HttpAnswer::phoneText(QStringLiteral("application/vnd.apple.mpegurl"), QStringLiteral("#EXTM3U\n")); })
        << RawClient::expectedHeader("application/vnd.apple.mpegurl", 8) << QByteArray("#EXTM3U\n");
    QTest::newRow("test page") << MakeAnswer([] { return HttpAnswer::page(HttpAnswer::TestPage); })
                               << RawClient::expectedHeader("text/html", HttpAnswer::TestPage.toUtf8().size())
                               << HttpAnswer::TestPage.toUtf8();
    QTest::newRow("not found page") << MakeAnswer([] { return HttpAnswer::notFoundPage(); })
                                    << RawClient::expectedHeader("text/html", 20) << QByteArray("<h1>Error 404 </h1>\n");
    QTest::newRow("missing segment") << MakeAnswer([] { return HttpAnswer::missing(); }) << RawClient::missingHeader()
                                     << QByteArray();
}

void TestAnswers::phoneHeads()
{
    QFETCH(MakeAnswer, make);
    QFETCH(QList<QByteArray>, head);
    QFETCH(QByteArray, body);

    const HttpAnswer answer = make();
    QCOMPARE(answer.form(), HttpAnswer::Form::Phone);
    const QByteArray bytes = ResponseWriter::bytes(answer);
    QCOMPARE(RawClient::headerWithoutDate(bytes), head);
    QCOMPARE(RawClient::body(bytes), body);
    // The head and the body written apart must equal the whole answer, so nothing may stand
    // between them. The blank line that closes the head belongs to the head.
    QCOMPARE(ResponseWriter::head(answer) + body, bytes);
    QVERIFY(ResponseWriter::head(answer).endsWith("\r\n\r\n"));
}

// A segment's head gives the file's length; the file's bytes follow it,
// written by the connection.
void TestAnswers::segmentHead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto pFile = std::make_shared<QFile>(dir.filePath(QStringLiteral("stream-001.ts")));
    QVERIFY(pFile->open(QIODevice::ReadWrite));
    // Seven packets of 188 bytes make 1316, the Content-Length expected below.
    QCOMPARE(pFile->write(QByteArray(188 * 7, 'G')), 188 * 7);

    const HttpAnswer answer = HttpAnswer::segment(pFile, pFile->size(), QStringLiteral("/m/stream-001.ts"));
    QCOMPARE(answer.kind(), HttpAnswer::Kind::File);
    QCOMPARE(answer.contentLength(), 188 * 7);
    QCOMPARE(answer.fileLabel(), QStringLiteral("/m/stream-001.ts"));
    const QByteArray head = ResponseWriter::head(answer);
    QVERIFY(head.endsWith("\r\n\r\n"));
    // This head is spelled out here instead of coming from RawClient. The comparison is exact, so
    // the "Ok" in mixed case and the space after "Server" count as well.
    QCOMPARE(RawClient::headerWithoutDate(head),
             (QList<QByteArray>{"HTTP/1.1 200 Ok", "Date: *", "Content-Type: video/mp2t", "Content-Length: 1316",
                                "Server: QtSocket Web Server ", "Connection: close"}));
}

// The standard form: the status's reason phrase, an HTTP date, the type as
// given, and never a field that would open the answer to other origins.
void TestAnswers::standardHeads_data()
{
    QTest::addColumn<MakeAnswer>("make");
    QTest::addColumn<QList<QByteArray>>("head");
    QTest::addColumn<QByteArray>("body");

    const QByteArray json = "application/json";
    QTest::newRow("json") << MakeAnswer([] { return HttpAnswer::json(200, "{\"movies\":[]}"); })
                          << standardHead("HTTP/1.1 200 OK", json, 13, {kNoStore, kNoSniff})
                          << QByteArray("{\"movies\":[]}");
    QTest::newRow("json created") << MakeAnswer([] { return HttpAnswer::json(201, "{}"); })
                                  << standardHead("HTTP/1.1 201 Created", json, 2, {kNoStore, kNoSniff})
                                  << QByteArray("{}");
    // The JSON around the message takes 19 bytes and "No such resource" 16, which gives 35. In the
    // same way a message of "x" gives 20.
    QTest::newRow("error 404") << MakeAnswer([] { return HttpAnswer::error(404, QStringLiteral("No such resource")); })
                               << standardHead("HTTP/1.1 404 Not Found", json, 35, {kNoStore, kNoSniff})
                               << QByteArray("{\"errorMessage\":\"No such resource\"}");
    // Both quotes gain a backslash and "é" takes two bytes, so the message of 7 characters becomes
    // 10 bytes, and 19 + 10 = 29.
    QTest::newRow("error quoted")
        << MakeAnswer([] { return HttpAnswer::error(400, QStringLiteral("a \"b\" é")); })
        << standardHead("HTTP/1.1 400 Bad Request", json, 29, {kNoStore, kNoSniff})
        << QByteArray("{\"errorMessage\":\"a \\\"b\\\" \xc3\xa9\"}");
    // Fields passed by the caller come before the ones that the answer adds itself.
    QTest::newRow("error 405 with Allow")
        << MakeAnswer([] { return HttpAnswer::error(405, QStringLiteral("Method not allowed"), {{"Allow", "GET, POST"}}); })
        << standardHead("HTTP/1.1 405 Method Not Allowed", json, 37, {"Allow: GET, POST", kNoStore, kNoSniff})
        << QByteArray("{\"errorMessage\":\"Method not allowed\"}");
    QTest::newRow("error 415") << MakeAnswer([] { return HttpAnswer::error(415, QStringLiteral("x")); })
                               << standardHead("HTTP/1.1 415 Unsupported Media Type", json, 20, {kNoStore, kNoSniff})
                               << QByteArray("{\"errorMessage\":\"x\"}");
    QTest::newRow("error 403") << MakeAnswer([] { return HttpAnswer::error(403, QStringLiteral("x")); })
                               << standardHead("HTTP/1.1 403 Forbidden", json, 20, {kNoStore, kNoSniff})
                               << QByteArray("{\"errorMessage\":\"x\"}");
    // A refusal of a movie's state (a retry of a movie that has not failed,
    // a download of one being made) was sent as "409 Error".
    QTest::newRow("error 409") << MakeAnswer([] { return HttpAnswer::error(409, QStringLiteral("x")); })
                               << standardHead("HTTP/1.1 409 Conflict", json, 20, {kNoStore, kNoSniff})
                               << QByteArray("{\"errorMessage\":\"x\"}");
    // A status for which the writer has no reason phrase still gets a complete status line, with
    // "Error" in the phrase's place.
    QTest::newRow("status without phrase") << MakeAnswer([] { return HttpAnswer::error(418, QStringLiteral("x")); })
                                           << standardHead("HTTP/1.1 418 Error", json, 20, {kNoStore, kNoSniff})
                                           << QByteArray("{\"errorMessage\":\"x\"}");
    // The caller's Cache-Control is the only one in the head: standard() adds no "no-store" of its
    // own, as json() and error() do.
    QTest::newRow("web file")
        << MakeAnswer([] { return HttpAnswer::standard(200, "text/css; charset=utf-8", "a{}", {{"Cache-Control", "no-cache"}}); })
        << standardHead("HTTP/1.1 200 OK", "text/css; charset=utf-8", 3, {"Cache-Control: no-cache", kNoSniff})
        << QByteArray("a{}");
    QTest::newRow("no type") << MakeAnswer([] { return HttpAnswer::standard(404, QByteArray(), QByteArray()); })
                             << standardHead("HTTP/1.1 404 Not Found", QByteArray(), 0, {kNoSniff}) << QByteArray();
}

// Uses the masking helper of this file, which also proves that each date is a current one in the
// standard form.
void TestAnswers::standardHeads()
{
    QFETCH(MakeAnswer, make);
    QFETCH(QList<QByteArray>, head);
    QFETCH(QByteArray, body);

    const HttpAnswer answer = make();
    QCOMPARE(answer.form(), HttpAnswer::Form::Standard);
    const QByteArray bytes = ResponseWriter::bytes(answer);
    const QList<QByteArray> lines = standardHeadWithoutDate(bytes);
    QCOMPARE(lines, head);
    QCOMPARE(RawClient::body(bytes), body);
    // The rule is checked apart from the expected head, so it also holds for a new row whose
    // expectation lists such a field by mistake. Field names ignore case, hence the lower-casing.
    for (const QByteArray &line : lines)
        QVERIFY2(!line.toLower().startsWith("access-control-"), line.constData());
}

// The phones' Date is local time in Qt's text form; the standard one is an
// HTTP date in English, also when the program runs in another language.
void TestAnswers::dates()
{
    // Holds the default locale from before the change. Both heads must be built while German is
    // the default, since that is when a localised day or month name would show up. The default is
    // put back before the first check, because a failing check returns from the function at once
    // and would leave German set for the tests after it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QList<QByteArray> phone = RawClient::headerLines(ResponseWriter::head(HttpAnswer::missing()));
    const QList<QByteArray> standard = RawClient::headerLines(ResponseWriter::head(HttpAnswer::json(200, "{}")));
    QLocale::setDefault(previous);

    QVERIFY(phone.size() > 1 && phone.at(1).startsWith("Date: "));
    const QDateTime phoneDate = QDateTime::fromString(QString::fromLatin1(phone.at(1).mid(6)), Qt::TextDate);
    QVERIFY2(phoneDate.isValid(), phone.at(1).constData());
    QCOMPARE(phoneDate.timeSpec(), Qt::LocalTime);
    QVERIFY2(qAbs(phoneDate.secsTo(QDateTime::currentDateTime())) <= 5, phone.at(1).constData());
    // Formatting the parsed date again must give the same bytes, which shows that the text has
    // exactly Qt's form and isn't merely something the parser accepts.
    QCOMPARE(phoneDate.toString(Qt::TextDate).toLatin1(), phone.at(1).mid(6));

    QVERIFY(standard.size() > 1 && standard.at(1).startsWith("Date: "));
    const QDateTime standardNow = standardDate(standard.at(1).mid(6));
    QVERIFY2(isNow(standardNow), standard.at(1).constData());
    // The same round trip for the standard date, through the C locale, whose day and month names
    // are English whatever the default locale is.
    QCOMPARE(QLocale::c().toString(standardNow, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1(),
             standard.at(1).mid(6));
}

// Answers without bytes of their own: the connection acts on their kind.
void TestAnswers::kindsWithoutBytes()
{
    PendingAnswer pending;
    const HttpAnswer waiting = HttpAnswer::pending(&pending);
    QCOMPARE(waiting.kind(), HttpAnswer::Kind::Pending);
    // Compares addresses: the answer must refer to this very object, which lives on the stack and
    // so has to outlast the answer.
    QCOMPARE(waiting.pendingAnswer(), &pending);
    QCOMPARE(HttpAnswer::silent().kind(), HttpAnswer::Kind::Silent);
    QCOMPARE(HttpAnswer::dropped().kind(), HttpAnswer::Kind::Dropped);
    QVERIFY(HttpAnswer::dropped().body().isEmpty());
}

// The test class is declared in a source file, so the moc code for it is included right after this
// line.
REELBEAM_TEST_MAIN(TestAnswers)
#include "tst_answers.moc"
