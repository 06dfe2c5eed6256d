/*
 * Starts a helper program, blocks until it has ended or its time is up, and turns the different
 * ways of failing into one false. The frame count goes through the same call, with ffprobe as the
 * program.
 */
#include "toolrun.h"

#include <QDebug>
#include <QProcess>

bool ToolRun::run(const QString &sProgram, const QStringList &arguments, QByteArray *pOutput, int iTimeoutMs)
{
    QProcess process;
    process.start(sProgram, arguments);
    // A program that could not start also makes waitForFinished() return false, so it logs this
    // same message; there is then nothing left to kill.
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

int ToolRun::videoFrames(const QString &sInput, int iTimeoutMs)
{
    QByteArray output;
    if (!run(QStringLiteral("ffprobe"),
             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
              QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
              QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), sInput},
             &output, iTimeoutMs))
        return -1;
    // A playlist's stream is listed once more under its program: the first
    // line counts.
    bool bOk = false;
    // Empty output leaves value(0) an empty array, which toInt() rejects, so the result is -1;
    // "250,\n250\n" gives 250.
    const int iFrames = output.trimmed().split('\n').value(0).split(',').value(0).toInt(&bOk);
    return bOk ? iFrames : -1;
}
