#include "programundertest.h"
#include "rawclient.h"
#include "testfiles.h"
#include "testuser.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

namespace {

constexpr int kMovies = 10000;

// What the server answers at the target, asked for as soon as its port takes
// a connection; empty if the program ended or never listened in time.
QByteArray askAtOnce(ProgramUnderTest &program, const QString &sTarget)
{
    const QDeadlineTimer deadline(120000);
    while (program.process().state() != QProcess::NotRunning && !deadline.hasExpired()) {
        const QByteArray answer = RawClient::get(program.port(), sTarget, 120000);
        if (!answer.isEmpty())
            return answer;
        QTest::qWait(2);
    }
    return QByteArray();
}

} // namespace

// A client that asks for a listing the moment a server over a large root
// starts listening: it gets the whole listing, as it would a second later.
class TestFirstListing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listingAtOnceIsWhole_data();
    void listingAtOnceIsWhole();

private:
    QTemporaryDir m_work;
    QString m_sRoot;
};

void TestFirstListing::initTestCase()
{
    // Complete movies as the phones' create leaves them.
    m_sRoot = m_work.path() + QStringLiteral("/Root");
    const QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nstream-001.ts\n#EXT-X-ENDLIST\n";
    for (int i = 0; i < kMovies; ++i) {
        const QString sFolder = m_sRoot + QStringLiteral("/Movie %1").arg(i, 5, 10, QLatin1Char('0'));
        QVERIFY(QDir().mkpath(sFolder));
        QVERIFY(TestFiles::write(sFolder + QStringLiteral("/params.txt"),
                                 "{ \"file\": \"/videos/" + QByteArray::number(i) + ".mp4\" }"));
        QVERIFY(TestFiles::write(sFolder + QStringLiteral("/stream.m3u8"), playlist));
        QVERIFY(TestFiles::write(sFolder + QStringLiteral("/complete.txt"), QByteArray()));
    }
    // The root lies outside the programs' work folders: the account they run
    // as (when the tests run as root) reads it too.
    QVERIFY(TestUser::giveTo(m_work.path()));
}

void TestFirstListing::listingAtOnceIsWhole_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("entry"); // in the listing once per movie
    QTest::addRow("web player's library") << QStringLiteral("/api/movies") << QByteArray("\"state\":\"complete\"");
    QTest::addRow("phones' movies command") << QStringLiteral("/secure?command=movies")
                                            << QByteArray("\"status\": \"complete\"");
}

void TestFirstListing::listingAtOnceIsWhole()
{
    // Guards that the server, which listens before it has read its movie
    // folders, answers no listing from a part of them.
    QFETCH(QString, target);
    QFETCH(QByteArray, entry);
    ProgramUnderTest program;
    program.setSetting(QStringLiteral("root"), m_sRoot);
    const QString sBin = program.workFolder() + QStringLiteral("/bin");
    QVERIFY(QDir().mkpath(sBin));
    QVERIFY(TestFiles::write(sBin + QStringLiteral("/vlc"), "#!/bin/sh\necho 'access_output_livehttp  HTTP Live streaming output'\n"));
    QVERIFY(QFile::setPermissions(sBin + QStringLiteral("/vlc"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                 | QFile::ReadOther | QFile::ExeOther));
    program.environment().insert(QStringLiteral("PATH"), sBin + QStringLiteral(":/usr/bin:/bin"));
    QVERIFY(program.start({QStringLiteral("--headless")}));

    const QByteArray first = askAtOnce(program, target);
    QCOMPARE(RawClient::status(first), 200);
    QVERIFY2(RawClient::body(first).count(entry) == kMovies, RawClient::body(first).left(300).constData());
    QTest::qWait(1000);
    const QByteArray later = RawClient::get(program.port(), target, 60000);
    QCOMPARE(RawClient::status(later), 200);
    QVERIFY(RawClient::body(first) == RawClient::body(later));
    QVERIFY(program.quit());
}

QTEST_MAIN(TestFirstListing)
#include "tst_firstlisting.moc"
