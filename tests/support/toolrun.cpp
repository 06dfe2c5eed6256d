#include "toolrun.h"

#include <QDebug>
#include <QProcess>

bool ToolRun::run(const QString &sProgram, const QStringList &arguments, QByteArray *pOutput, int iTimeoutMs)
{
    QProcess process;
    process.start(sProgram, arguments);
    if (!process.waitForFinished(iTimeoutMs)) {
        qWarning().noquote() << sProgram << "did not end within" << iTimeoutMs << "ms";
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << sProgram << arguments.join(QLatin1Char(' '))
                             << process.readAllStandardError().right(2000);
        return false;
    }
    if (pOutput)
        *pOutput = process.readAllStandardOutput();
    return true;
}
