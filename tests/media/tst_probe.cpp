#include "testenvironment.h"
#include "media/mediaprobe.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdarg>
#include <memory>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name that turns into a FIFO the first time the probe looks at it: a
// check by name still sees the regular file, an open (or anything after the
// check) meets the FIFO, as when another program swaps the file in between.
std::string g_swapPath;
std::atomic<bool> g_swapped {false};

void swapForFifo(const char *pPath)
{
    if (g_swapPath.empty() || g_swapPath != pPath || g_swapped.exchange(true))
        return;
    ::unlink(pPath);
    ::mkfifo(pPath, 0600);
}

} // namespace

// The probe's calls reach these before the C library's.
extern "C" int stat(const char *pPath, struct stat *pStatus)
{
    using Stat = int (*)(const char *, struct stat *);
    static const auto realStat = reinterpret_cast<Stat>(::dlsym(RTLD_NEXT, "stat"));
    const int iResult = realStat(pPath, pStatus);
    swapForFifo(pPath);
    return iResult;
}

extern "C" int open(const char *pPath, int iFlags, ...)
{
    mode_t mode = 0;
    if (iFlags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, iFlags);
        mode = mode_t(va_arg(arguments, int));
        va_end(arguments);
    }
    using Open = int (*)(const char *, int, ...);
    static const auto realOpen = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
    swapForFifo(pPath);
    return realOpen(pPath, iFlags, mode);
}

class TestProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fifoSwappedInAnswersInTime_data();
    void fifoSwappedInAnswersInTime();
};

void TestProbe::fifoSwappedInAnswersInTime_data()
{
    QTest::addColumn<int>("call");
    QTest::newRow("duration") << 0;
    QTest::newRow("probe") << 1;
    QTest::newRow("key frames") << 2;
}

// A FIFO swapped in for a video between a check by name and the open would
// block a probe thread until some writer came; the probe must instead
// refuse it and answer within its bound.
void TestProbe::fifoSwappedInAnswersInTime()
{
    QFETCH(int, call);
    constexpr int kProbeTimeoutMs = 1000;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString sPath = folder.filePath(QStringLiteral("movie.mkv"));
    QFile file(sPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    g_swapPath = QFile::encodeName(sPath).toStdString();
    g_swapped = false;

    std::atomic<bool> bAnswered {false};
    bool bEmpty = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        if (call == 0)
            bEmpty = MediaProbe::durationSeconds(sPath, kProbeTimeoutMs) == 0;
        else if (call == 1)
            bEmpty = MediaProbe::probe(sPath, kProbeTimeoutMs).dDuration == 0;
        else
            bEmpty = MediaProbe::keyFrames(sPath, kProbeTimeoutMs).isEmpty();
        bAnswered = true;
    }));
    thread->start();
    const bool bInTime = QTest::qWaitFor([&] { return bAnswered.load(); }, 5 * kProbeTimeoutMs);
    if (!bInTime) {
        // Lets the blocked open go on (the FIFO ends at once) so the test can end.
        const int iWriter = ::open(QFile::encodeName(sPath).constData(), O_WRONLY | O_NONBLOCK);
        if (iWriter >= 0)
            ::close(iWriter);
    }
    QVERIFY(thread->wait(5 * kProbeTimeoutMs));
    g_swapPath.clear();
    QVERIFY2(g_swapped, "the name was never looked at");
    QVERIFY2(bInTime, "the probe blocked on a FIFO");
    QVERIFY(bEmpty);
}

REELBEAM_TEST_MAIN(TestProbe)
#include "tst_probe.moc"
