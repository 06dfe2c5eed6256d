#ifndef TESTENVIRONMENT_H
#define TESTENVIRONMENT_H

#include <QString>
#include <QtTest>

// Every test process runs with a HOME of its own (QSettings and the log live
// there) and with the application's identity set, so that no test touches
// the real user's files.
class TestEnvironment
{
public:
    // Points HOME and the XDG folders at a fresh temporary folder. Must run
    // before the application object and the first settings store exist.
    static void prepare();
    static QString home();
    static bool inCI();
    static bool hasProgram(const QString &sName);
    // A port that was free a moment ago, for a program that cannot be told
    // to pick one itself.
    static quint16 freePort();
};

// A test that needs a real component (VLC, Avahi, ffmpeg, a display) fails
// in CI when it is missing, and is skipped elsewhere.
#define REQUIRE_COMPONENT(available, what)                                                         \
    do {                                                                                           \
        if (!(available)) {                                                                        \
            if (TestEnvironment::inCI())                                                           \
                QFAIL(qPrintable(QStringLiteral("required component missing: %1").arg(what)));     \
            QSKIP(qPrintable(QStringLiteral("component missing: %1").arg(what)));                  \
        }                                                                                          \
    } while (false)

#define REELBEAM_TEST_MAIN(TestObject)                                                             \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestEnvironment::prepare();                                                                \
        QApplication app(argc, argv);                                                              \
        setApplicationIdentity();                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

#include "app/startup.h"
#include <QApplication>

#endif // TESTENVIRONMENT_H
