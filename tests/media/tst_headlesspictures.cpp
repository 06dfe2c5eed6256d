/*
 * Makes a real poster and thumbnail sheet from a short generated clip in a process that has only a
 * QCoreApplication, to show that the picture code needs no GUI application. The clip is made once,
 * before the test, and its length and size fix the numbers the test expects.
 */
#include "library/moviefiles.h"
#include "testenvironment.h"
#include "testfiles.h"
#include "toolrun.h"
#include "media/moviepictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

// The service runs headless (--headless) under a QCoreApplication, with no
// GUI application: a movie's pictures are made there too.
class TestHeadlessPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void picturesWithoutAGuiApplication();

private:
    QTemporaryDir m_inputs;
    QString m_sClip;
};

void TestHeadlessPictures::initTestCase()
{
    QVERIFY(qobject_cast<QCoreApplication *>(QCoreApplication::instance()));
    // Checked by class name, which also catches QApplication because it derives from
    // QGuiApplication.
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    REQUIRE_COMPONENT(TestEnvironment::hasProgram("ffmpeg"), "ffmpeg");
    m_sClip = m_inputs.filePath("clip.mp4");
    // At 25 seconds the clip fills two 10-second tiles and a last one of 5 seconds.
    QVERIFY(ToolRun::run(QStringLiteral("ffmpeg"),
                         {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=25",
                          "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p", m_sClip}));
}

void TestHeadlessPictures::picturesWithoutAGuiApplication()
{
    QTemporaryDir folder;
    QVERIFY(MoviePictures::writePoster(m_sClip, MovieFiles::path(folder.path(), MovieFiles::Poster)));
    QCOMPARE(QImage(MovieFiles::path(folder.path(), MovieFiles::Poster)).size(), QSize(320, 180));

    // On a pool thread, as the service makes them.
    const QString sFolder = folder.path();
    const QString sClip = m_sClip;
    // The strings are captured by value for the other thread, and result() waits for it, so the
    // files are complete before they are read.
    QVERIFY(QtConcurrent::run([sClip, sFolder] { return MoviePictures::writeThumbnails(sClip, sFolder, 25); }).result());
    const QImage sheet(folder.filePath(MovieFiles::thumbnailSheet(0)));
    QCOMPARE(sheet.size(), QSize(3 * 160, 90));
    // Each tile is its own frame (the test picture moves), none left black.
    for (int i = 0; i < 3; ++i) {
        const QImage tile = sheet.copy(i * 160, 0, 160, 90);
        // Looks at the centre and at a point near the corner; a tile fails only if both are black.
        QVERIFY2(tile.pixelColor(80, 45) != QColor(Qt::black) || tile.pixelColor(10, 10) != QColor(Qt::black),
                 qPrintable(QString::number(i)));
    }
    QVERIFY(sheet.copy(0, 0, 160, 90) != sheet.copy(160, 0, 160, 90));
    QVERIFY(TestFiles::read(MovieFiles::path(folder.path(), MovieFiles::Thumbnails))
                .endsWith("\n\n00:00:20.000 --> 00:00:25.000\nthumbs-0.jpg#xywh=320,0,160,90\n"));
}

// The application object must exist before qExec, since initTestCase looks at its type.
int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    QCoreApplication app(argc, argv);
    TestHeadlessPictures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_headlesspictures.moc"
