#ifndef TOOLRUN_H
#define TOOLRUN_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs a helper program (ffmpeg, ffprobe) to its end, within a bound.
class ToolRun
{
public:
    // False when it could not start, overran iTimeoutMs (it is killed) or
    // ended with an error; its standard error is then in the test's log.
    // pOutput receives its standard output.
    static bool run(const QString &sProgram, const QStringList &arguments, QByteArray *pOutput = nullptr,
                    int iTimeoutMs = 180000);
    // How many video frames ffprobe decodes from a file, a playlist or a
    // URL (the first video stream); -1 when it cannot tell.
    static int videoFrames(const QString &sInput, int iTimeoutMs = 180000);
};

#endif // TOOLRUN_H
