/*
 * Checks that WholeFile::write either puts the whole new text at a path or returns false and
 * leaves the folder as it was. Both tests work in a temporary folder of their own and compare its
 * listing afterwards.
 */
#include "testenvironment.h"
#include "core/wholefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestWholeFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replacesWhole();
    void failureLeavesNothingHalf_data();
    void failureLeavesNothingHalf();
};

// Guards that a new text replaces the old one entirely, shorter or not.
void TestWholeFile::replacesWhole()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString sPath = folder.filePath(QStringLiteral("position.json"));
    QVERIFY(WholeFile::write(sPath, QByteArray("a longer first text")));
    QVERIFY(WholeFile::write(sPath, QByteArray("short")));
    QFile file(sPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("short"));
    // Hidden entries are listed too, so a leftover temporary file with a dot name would also fail
    // the comparison.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("position.json")});
}

void TestWholeFile::failureLeavesNothingHalf_data()
{
    QTest::addColumn<QString>("name");
    // The test creates only taken, so the parent folder in this name does not exist.
    QTest::addRow("folder missing") << QStringLiteral("gone/master.m3u8");
    QTest::addRow("a folder of that name") << QStringLiteral("taken");
}

// Guards that a file that cannot be written is reported, and leaves no
// temporary file behind.
void TestWholeFile::failureLeavesNothingHalf()
{
    QFETCH(QString, name);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("taken")));
    QVERIFY(!WholeFile::write(folder.filePath(name), QByteArray("text")));
    // The folder taken is made for both rows, so it is the one entry expected in each.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("taken")});
    QVERIFY(QDir(folder.filePath(QStringLiteral("taken"))).isEmpty());
}

REELBEAM_TEST_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
