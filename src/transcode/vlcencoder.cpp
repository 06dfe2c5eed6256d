#include "transcode/vlcencoder.h"

#include "core/logger.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"

#include <QFile>
#include <QProcess>
#include <QTextStream>

namespace {

// The output module that writes HTTP live streaming playlists and segments.
const QString kLiveHttpModule = QStringLiteral("access_output_livehttp");

// A child's output as text: its bytes as Latin-1 characters, up to the
// first zero byte.
QString latin1Text(const QByteArray &bytes)
{
    const qsizetype iZero = bytes.indexOf('\0');
    return QString::fromLatin1(iZero < 0 ? bytes : bytes.left(iZero));
}

} // namespace

VLCEncoder::VLCEncoder(QObject *parent, int iProcessTimeoutMs, int iShutdownGraceMs, int iLandlockAbi)
    : ConfinedProcess(parent, iProcessTimeoutMs, iShutdownGraceMs, iLandlockAbi)
{
    Logger::info(QStringLiteral("ENCODER created"));
}

void VLCEncoder::endAll(const QList<VLCEncoder *> &encoders)
{
    ConfinedProcess::endAll(QList<ConfinedProcess *>(encoders.cbegin(), encoders.cend()));
}

QString VLCEncoder::shellWord(const QString &sText)
{
    QString sWord = sText;
    sWord.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + sWord + QLatin1Char('\'');
}

QString VLCEncoder::writeBashScript(QString sFolder, QStringList arguments)
{
    const QString sPath = MovieFiles::path(sFolder, MovieFiles::Script);
    QFile file(sPath);
    bool bWritten = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    if (bWritten) {
        QTextStream stream(&file);
        stream.setEncoding(QStringConverter::Utf8);
        stream << "#!/bin/bash \n" << "vlc " << arguments.join(QLatin1Char(' ')) << "\n";
        stream.flush();
        bWritten = stream.status() == QTextStream::Ok && file.flush()
            && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        file.close();
    }
    if (bWritten)
        return sPath;
    Logger::error(QStringLiteral("ENCODER could not write script %1: %2").arg(sPath, file.errorString()));
    return QString();
}

QString VLCEncoder::versionLine(int iTimeoutMs)
{
    QProcess process;
    process.start(QStringLiteral("vlc"), {QStringLiteral("--version")}, QIODevice::ReadOnly);
    if (!process.waitForFinished(iTimeoutMs)) {
        process.kill();
        process.waitForFinished(iTimeoutMs);
        return QString();
    }
    const QString sOutput = latin1Text(process.readAllStandardOutput());
    return sOutput.left(sOutput.indexOf(QLatin1Char('\n'))).trimmed() + QLatin1Char('\n');
}

bool VLCEncoder::hasSystemValidVLC(int iTimeoutMs)
{
    QProcess process;
    process.start(QStringLiteral("vlc"), {QStringLiteral("-l")}, QIODevice::ReadWrite);

    // Also false at once when "vlc" cannot be started at all.
    if (!process.waitForFinished(iTimeoutMs)) {
        const QString sError = latin1Text(process.readAllStandardError());
        const QString sOutput = latin1Text(process.readAllStandardOutput());
        Logger::error(QStringLiteral("ENCODER VLC is not working \n%1 \n%2").arg(sOutput, sError));
        // A child that overran is killed and reaped before the check returns.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(iTimeoutMs);
        }
        return false;
    }

    // The exit code is not looked at: only the module list counts.
    // VLC 2 printed its version on standard error with the module list;
    // VLC 3 prints nothing there, and the first line of --version says it.
    QString sVersion = latin1Text(process.readAllStandardError());
    if (sVersion.trimmed().isEmpty())
        sVersion = versionLine(iTimeoutMs);
    Logger::info(QStringLiteral("ENCODER VLC Version:\n  %1").arg(sVersion));
    const QString sModules = latin1Text(process.readAllStandardOutput());
    Logger::debug(QStringLiteral("ENCODER modules: \n%1").arg(sModules));
    if (sModules.contains(kLiveHttpModule))
        return true;

    Logger::error(QStringLiteral("ENCODER Wrong version of VLC. Module access_output_livehttp is missing"));
    return false;
}

bool VLCEncoder::startEncoding(QString sInputFile, QString sDestDir, QString sout)
{
    setDestinationFolder(sDestDir);
    // The input path and the chain come from the client: each goes into the
    // script as one quoted shell word.
    QString sChain = sout;
    sChain.replace(MovieFolder::DestinationMarker, sDestDir);
    const QStringList arguments = {QStringLiteral("-I"),
                                   QStringLiteral("dummy"),
                                   QStringLiteral("--ignore-config"),
                                   shellWord(sInputFile),
                                   shellWord(sChain),
                                   QStringLiteral("vlc://quit")};

    const QString sScript = writeBashScript(sDestDir, arguments);
    if (sScript.isEmpty())
        return false;
    Logger::info(QStringLiteral("ENCODER started for file %1").arg(sInputFile));
    Logger::debug(QStringLiteral("ENCODER execute vlc with %1").arg(arguments.join(QLatin1Char(' '))));
    Logger::info(QStringLiteral("ENCODER launch script %1").arg(sScript));
    return startConfined(sDestDir, QStringLiteral("/bin/bash"), {sScript});
}
