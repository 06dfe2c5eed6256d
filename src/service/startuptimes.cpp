#include "service/startuptimes.h"

#include "core/logger.h"

#include <QFile>

#include <time.h>
#include <unistd.h>

bool StartupTimes::isOn()
{
    static const bool bOn = qEnvironmentVariableIsSet("REELBEAM_STARTUP_TIMES");
    return bOn;
}

double StartupTimes::sinceExec()
{
    // Field 22 of /proc/self/stat: the start in clock ticks since boot, on
    // the clock that CLOCK_BOOTTIME reads. The command name (field 2) may
    // hold blanks, so the fields are counted after its closing parenthesis.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return 0;
    const double dStartSeconds = fields.at(19).toDouble() / double(::sysconf(_SC_CLK_TCK));
    timespec now;
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - dStartSeconds) * 1000;
}

void StartupTimes::mark(const QString &sWhat)
{
    if (!isOn())
        return;
    Logger::info(QStringLiteral("STARTUP %1 at %2 ms").arg(sWhat).arg(sinceExec(), 0, 'f', 0));
}
