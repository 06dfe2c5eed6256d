/*
 * Checks with two data tables how the bytes of a request become a line and its parts: scan tells
 * from the buffered bytes whether a line is complete and how long it is, and split cuts a line
 * into strings. Each table feeds the test function named after it, which runs once per row.
 */
#include "http/requestline.h"
#include "testenvironment.h"

class TestRequestLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
    void scan_data();
    void scan();
};

void TestRequestLine::split_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("parts");
    // The line ending is a separator too, so a line that has one gives an empty last part.
    QTest::addRow("request line") << QByteArray("GET / HTTP/1.1\r\n") << QStringList{"GET", "/", "HTTP/1.1", ""};
    QTest::addRow("GET alone") << QByteArray("GET\n") << QStringList{"GET", ""};
    QTest::addRow("runs of blanks") << QByteArray("GET   /x \r \n") << QStringList{"GET", "/x", ""};
    QTest::addRow("leading blank") << QByteArray(" GET /\n") << QStringList{"", "GET", "/", ""};
    // The explicit length keeps the bytes after the zero byte in the array. The split ends before
    // the line feed, hence no empty last part.
    QTest::addRow("stops at zero byte") << QByteArray("GET /a\0b HTTP/1.1\n", 18) << QStringList{"GET", "/a"};
    QTest::addRow("latin-1") << QByteArray("GET /\xe9\n") << QStringList{"GET", QString::fromUtf8("/\u00e9"), ""};
    QTest::addRow("tab is no separator") << QByteArray("GET\t/\n") << QStringList{"GET\t/", ""};
    QTest::addRow("empty") << QByteArray() << QStringList{""};
    QTest::addRow("separators only") << QByteArray("\r\n") << QStringList{"", ""};
    QTest::addRow("zero byte first") << QByteArray("\0GET /\n", 7) << QStringList{""};
}

void TestRequestLine::split()
{
    // Guards the split of a request line into method, target and the rest.
    QFETCH(QByteArray, line);
    QFETCH(QStringList, parts);
    QCOMPARE(RequestLine::split(line), parts);
}

void TestRequestLine::scan_data()
{
    QTest::addColumn<QByteArray>("buffered");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("lineBytes");
    const qint64 max = RequestLine::MaxBytes;
    QTest::addRow("nothing") << QByteArray() << int(RequestLine::Status::Incomplete) << qint64(0);
    QTest::addRow("no line feed yet") << QByteArray("GET / HTTP") << int(RequestLine::Status::Incomplete) << qint64(0);
    QTest::addRow("first line only") << QByteArray("GET /\r\nHost: x\r\n") << int(RequestLine::Status::Complete) << qint64(7);
    // The line feed counts: max - 1 bytes and the line feed make exactly max, the longest line
    // accepted.
    QTest::addRow("longest line") << (QByteArray(max - 1, 'a') + '\n') << int(RequestLine::Status::Complete) << max;
    QTest::addRow("just below the limit") << QByteArray(max - 1, 'a') << int(RequestLine::Status::Incomplete) << qint64(0);
    QTest::addRow("limit without line feed") << QByteArray(max, 'a') << int(RequestLine::Status::TooLong) << qint64(0);
    // The line feed is byte max + 1 here, so the line is refused even though its end has arrived.
    QTest::addRow("line feed past the limit") << (QByteArray(max, 'a') + '\n') << int(RequestLine::Status::TooLong) << qint64(0);
}

void TestRequestLine::scan()
{
    // Guards the 64 KiB bound on a request line, so a client cannot grow the buffer without end.
    QFETCH(QByteArray, buffered);
    QFETCH(int, status);
    QFETCH(qint64, lineBytes);
    // Rows without a complete line expect 0, which holds whether scan writes it or leaves the
    // count alone.
    qint64 actualBytes = 0;
    QCOMPARE(int(RequestLine::scan(buffered, &actualBytes)), status);
    QCOMPARE(actualBytes, lineBytes);
}

REELBEAM_TEST_MAIN(TestRequestLine)
#include "tst_requestline.moc"
