/*
 * Tests the rules for paths, names, control characters and client addresses by calling them
 * directly, with no server involved. initTestCase() builds one small tree of files, links and a
 * FIFO, which the path tests share and only read, so their rows can run in any order. Each _data()
 * function lists inputs with the expected verdict, many of them in pairs on either side of a
 * limit, and the test of the same name runs once per row.
 */
#include "core/pathguard.h"
#include "http/localnetwork.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

class TestPathGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void resolveInside_data();
    void resolveInside();
    void openRegularFile_data();
    void openRegularFile();
    void plainNames_data();
    void plainNames();
    void controlCharacters_data();
    void controlCharacters();
    void localNetwork_data();
    void localNetwork();

private:
    // The tree lives as long as the test object; m_sRoot is a folder inside it, which leaves space
    // beside the root for files that must stay out of reach.
    QTemporaryDir m_dir;
    QString m_sRoot;
};

void TestPathGuard::initTestCase()
{
    // root/Film/a.ts, root/Film/inside -> a.ts, root/Film/out -> ../../outside.ts,
    // root/Up -> .. (the parent), root/Film/fifo.ts, root2/b.ts beside the root.
    m_sRoot = m_dir.filePath("root");
    QVERIFY(QDir().mkpath(m_sRoot + "/Film"));
    QVERIFY(QDir().mkpath(m_dir.filePath("root2")));
    for (const QString &sFile : {m_sRoot + "/Film/a.ts", m_dir.filePath("outside.ts"), m_dir.filePath("root2/b.ts")}) {
        QFile file(sFile);
        // Opening for writing creates the file, and the destructor closes it at the end of each
        // pass. The files stay empty because only their paths and types matter.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Link texts are relative to the folder holding the link: "../../outside.ts" read from
    // root/Film is the outside.ts beside the root.
    QVERIFY(QFile::link("a.ts", m_sRoot + "/Film/inside"));
    QVERIFY(QFile::link("../../outside.ts", m_sRoot + "/Film/out"));
    QVERIFY(QFile::link("..", m_sRoot + "/Up"));
    QCOMPARE(::mkfifo(QFile::encodeName(m_sRoot + "/Film/fifo.ts").constData(), 0600), 0);
}

// A null expected value means refused; any other is the resolved path below the root, with links
// and dots gone.
void TestPathGuard::resolveInside_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("expected");
    QTest::addRow("file") << "/Film/a.ts" << "/Film/a.ts";
    QTest::addRow("dot dot staying inside") << "/Film/../Film/./a.ts" << "/Film/a.ts";
    QTest::addRow("link staying inside") << "/Film/inside" << "/Film/a.ts";
    QTest::addRow("folder") << "/Film" << "/Film";
    QTest::addRow("link leading out") << "/Film/out" << QString();
    QTest::addRow("linked parent") << "/Up/outside.ts" << QString();
    QTest::addRow("dot dot out") << "/../outside.ts" << QString();
    // The resolved path ends in "/root2/b.ts" and so begins with the text of the root's path. Only
    // a comparison that includes the slash after "root" tells the two folders apart.
    QTest::addRow("sibling with the root as prefix") << "/../root2/b.ts" << QString();
    // The root does not count as lying inside itself.
    QTest::addRow("the root itself") << "/Film/.." << QString();
    QTest::addRow("missing") << "/Film/b.ts" << QString();
    QTest::addRow("NUL") << QString("/Film/a.ts") + QChar(0) << QString();
    // Read in full, this path ends at a.ts in the root; cut at the NUL, it is the outside.ts
    // beside it.
    QTest::addRow("NUL before dot dots") << QString("/../outside.ts") + QChar(0) + "/../root/Film/a.ts" << QString();
    QTest::addRow("line feed") << "/Film/a.ts\n" << QString();
    QTest::addRow("C1 control") << QString("/Film/a.ts") + QChar(0x85) << QString();
}

void TestPathGuard::resolveInside()
{
    // Guards containment on resolved paths: neither dot dots, links nor a NUL lead out of the root.
    QFETCH(QString, relative);
    QFETCH(QString, expected);
    // The temporary folder's own path may contain links, so expected results are built on the
    // resolved root.
    const QString sCanonicalRoot = QFileInfo(m_sRoot).canonicalFilePath();
    const QString sResult = PathGuard::resolveInside(m_sRoot, relative);
    QCOMPARE(sResult, expected.isNull() ? QString() : sCanonicalRoot + expected);
    // QString compares null and empty as equal, so the line above would accept an empty result.
    // Refusal has to be a null string.
    QCOMPARE(sResult.isNull(), expected.isNull());
    // The root may be given with a trailing slash or through a link of its own.
    QCOMPARE(PathGuard::resolveInside(m_sRoot + "/", relative).isNull(), expected.isNull());
    // Up leads to the root's parent, so Up/root is the same folder again by another name.
    QCOMPARE(PathGuard::resolveInside(m_sRoot + "/Up/root", relative).isNull(), expected.isNull());
}

void TestPathGuard::openRegularFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("opens");
    QTest::addRow("regular file") << "/Film/a.ts" << true;
    QTest::addRow("FIFO") << "/Film/fifo.ts" << false;
    QTest::addRow("folder") << "/Film" << false;
    // Refused although the target is a regular file in the root. A caller that wants links
    // followed has to resolve the path first, as resolveInside() does when it turns this one into
    // /Film/a.ts.
    QTest::addRow("final link") << "/Film/inside" << false;
    QTest::addRow("missing") << "/Film/none.ts" << false;
    QTest::addRow("device") << "@/dev/zero" << false;
}

void TestPathGuard::openRegularFile()
{
    // Guards that only a regular file is opened, and that a FIFO never blocks the caller.
    QFETCH(QString, path);
    QFETCH(bool, opens);
    // A leading "@" marks a path used as it stands: "@/dev/zero" opens /dev/zero, while other rows
    // are taken below the root.
    const QString sPath = path.startsWith('@') ? path.mid(1) : m_sRoot + path;
    const int fd = PathGuard::openRegularFile(sPath);
    QCOMPARE(fd >= 0, opens);
    // The descriptor belongs to the caller, who must close it; a negative value means nothing was
    // opened.
    if (fd >= 0)
        ::close(fd);
}

void TestPathGuard::plainNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::addRow("name") << "Movie 1" << true;
    QTest::addRow("non-ASCII and &") << QString::fromUtf8("Tom & Jérôme") << true;
    QTest::addRow("empty") << "" << false;
    QTest::addRow("dot") << "." << false;
    QTest::addRow("dot dot") << ".." << false;
    QTest::addRow("slash") << "a/b" << false;
    QTest::addRow("absolute") << "/etc" << false;
    QTest::addRow("NUL") << QString("a") + QChar(0) << false;
    QTest::addRow("tab") << "a\tb" << false;
    QTest::addRow("DEL") << "a\x7f" << false;
    QTest::addRow("C1 next line") << QString("a") + QChar(0x85) << false;
    // U+2028 is a separator and not a control character, so it is allowed in a name.
    QTest::addRow("line separator") << QString("a") + QChar(0x2028) + "b" << true;
}

// Unicode's control characters are 0x00 to 0x1f and 0x7f to 0x9f. The rows sit on both sides of
// the limits: 0x1f and 0x20, 0x7e and 0x7f, 0x9f and 0xa0. The later rows are invisible or format
// characters that are easily mistaken for controls.
void TestPathGuard::controlCharacters_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("control");
    QTest::addRow("NUL") << 0x00 << true;
    QTest::addRow("tab") << 0x09 << true;
    QTest::addRow("line feed") << 0x0a << true;
    QTest::addRow("escape") << 0x1b << true;
    QTest::addRow("unit separator, last C0") << 0x1f << true;
    QTest::addRow("space") << 0x20 << false;
    QTest::addRow("tilde") << 0x7e << false;
    QTest::addRow("DEL") << 0x7f << true;
    QTest::addRow("first C1") << 0x80 << true;
    QTest::addRow("C1 next line") << 0x85 << true;
    QTest::addRow("C1 single shift three") << 0x8f << true;
    QTest::addRow("last C1") << 0x9f << true;
    QTest::addRow("no-break space") << 0xa0 << false;
    QTest::addRow("soft hyphen") << 0xad << false;
    QTest::addRow("left-to-right mark") << 0x200e << false;
    QTest::addRow("right-to-left override") << 0x202e << false;
    QTest::addRow("line separator") << 0x2028 << false;
    QTest::addRow("paragraph separator") << 0x2029 << false;
    QTest::addRow("byte order mark") << 0xfeff << false;
    QTest::addRow("lone surrogate") << 0xd800 << false;
}

void TestPathGuard::controlCharacters()
{
    // Guards the one control-character rule that names, paths, chains, the
    // listing's params and log lines are judged by: Unicode's Cc, exactly.
    QFETCH(int, code);
    QFETCH(bool, control);
    const QChar c(static_cast<char16_t>(code));
    QCOMPARE(PathGuard::isControlCharacter(c), control);
    // Checks the table itself against Qt's Unicode data, so a wrong row cannot pass together with
    // a wrong rule.
    QCOMPARE(c.category() == QChar::Other_Control, control);
    QCOMPARE(PathGuard::hasControlCharacters(QStringLiteral("Film ") + c + QStringLiteral(" 1")), control);
    QVERIFY(!PathGuard::hasControlCharacters(QStringLiteral("Film 1")));
    // Holds for a name of one character because no row uses "." or "/", which are refused for
    // other reasons.
    QCOMPARE(PathGuard::isPlainName(QString(c)), !control);
}

void TestPathGuard::plainNames()
{
    // Guards the one folder name that delete accepts.
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(PathGuard::isPlainName(name), plain);
}

void TestPathGuard::localNetwork_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("local");
    QTest::addRow("loopback") << "127.0.0.1" << true;
    QTest::addRow("loopback range") << "127.255.0.9" << true;
    QTest::addRow("10/8") << "10.20.30.40" << true;
    // A 12-bit prefix leaves the second number free from 16 to 31, so 172.15 and 172.32 in the
    // rows below fall just outside.
    QTest::addRow("172.16/12 low") << "172.16.0.1" << true;
    QTest::addRow("172.16/12 high") << "172.31.255.254" << true;
    QTest::addRow("just below 172.16/12") << "172.15.255.255" << false;
    QTest::addRow("just above 172.16/12") << "172.32.0.1" << false;
    QTest::addRow("192.168/16") << "192.168.1.20" << true;
    QTest::addRow("192.169") << "192.169.0.1" << false;
    QTest::addRow("link-local") << "169.254.10.1" << true;
    QTest::addRow("public") << "8.8.8.8" << false;
    QTest::addRow("documentation range") << "203.0.113.7" << false;
    QTest::addRow("carrier-grade NAT") << "100.64.0.1" << false;
    QTest::addRow("IPv6 loopback") << "::1" << true;
    QTest::addRow("IPv6 unique-local") << "fd12:3456::1" << true;
    QTest::addRow("IPv6 link-local with scope") << "fe80::1%lo" << true;
    QTest::addRow("IPv6 global") << "2001:db8::1" << false;
    // An IPv4 address wrapped in IPv6 is judged by the IPv4 part, so these two rows get different
    // answers.
    QTest::addRow("mapped private") << "::ffff:192.168.0.5" << true;
    QTest::addRow("mapped public") << "::ffff:8.8.4.4" << false;
}

void TestPathGuard::localNetwork()
{
    // Guards the ranges that are served while allowRemote is off, at their edges.
    QFETCH(QString, address);
    QFETCH(bool, local);
    const QHostAddress host(address);
    // A mistyped address would give a null host, and a row expecting false could then pass for the
    // wrong reason.
    QVERIFY(!host.isNull());
    QCOMPARE(LocalNetwork::contains(host), local);
}

REELBEAM_TEST_MAIN(TestPathGuard)
#include "tst_pathguard.moc"
