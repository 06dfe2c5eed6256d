#include "transcode/vlcencoder.h"

#include "core/logger.h"
#include "library/moviefolder.h"
#include "transcode/landlockruleset.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

int VLCEncoder::m_iProcessTimeout = 30000;

namespace {

// The output module that writes HTTP live streaming playlists and segments.
const QString kLiveHttpModule = QStringLiteral("access_output_livehttp");

// How often the destructor looks whether VLC has gone, and how long it waits
// for the group once it has been killed.
constexpr unsigned long kGroupPollMs = 20;
constexpr int kKilledGroupWaitMs = 5000;

// Writing to the null device is harmless and common in shell scripts.
const QString kNullDevice = QStringLiteral("/dev/null");

// The child's exit code when it could not be confined: it never runs the
// script unconfined.
constexpr int kUnconfinedExitCode = 126;
constexpr char kUnconfinedMessage[] = "Reelbeam could not apply the Landlock ruleset: the transcode did not start\n";

// A child's output as text: its bytes as Latin-1 characters, up to the
// first zero byte.
QString latin1Text(const QByteArray &bytes)
{
    const qsizetype iZero = bytes.indexOf('\0');
    return QString::fromLatin1(iZero < 0 ? bytes : bytes.left(iZero));
}

// True while a process of the group still runs. A zombie has ended: it
// only waits for its parent, often the system's init, to collect it.
bool groupExists(pid_t group)
{
    if (::kill(-group, 0) != 0 && errno != EPERM)
        return false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &sEntry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(sEntry));
        if (!sEntry.front().isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        // "PID (NAME) STATE PPID PGRP ...": the name may hold blanks and
        // parentheses, so the fields are read after its last ")".
        const QByteArray line = stat.readAll();
        const qsizetype iClose = line.lastIndexOf(')');
        const QList<QByteArray> fields = iClose < 0 ? QList<QByteArray>() : line.mid(iClose + 2).split(' ');
        if (fields.size() > 2 && fields.at(2).toLongLong() == group && fields.at(0) != "Z")
            return true;
    }
    return false;
}

// Waits, blocking, until the group is empty or the deadline has passed.
bool waitForGroup(pid_t group, const QDeadlineTimer &deadline)
{
    while (groupExists(group)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kGroupPollMs);
    }
    return true;
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

VLCEncoder::VLCEncoder(QObject *parent)
    : QObject(parent)
    , m_pProcess(new QProcess(this))
{
    connect(m_pProcess, &QProcess::finished, this, &VLCEncoder::slotEncodingDone);
    Logger::info(QStringLiteral("ENCODER created"));
}

VLCEncoder::~VLCEncoder()
{
    endProcessGroup();
}

void VLCEncoder::endProcessGroup()
{
    endAll({this});
}

void VLCEncoder::endAll(const QList<VLCEncoder *> &encoders)
{
    // Each shell leads its own group: SIGTERM reaches it and the VLC it waits
    // for alike. Every group is signalled at once and one wait serves them
    // all, so N encoders take no longer to end than one.
    QList<QPair<VLCEncoder *, pid_t>> running;
    for (VLCEncoder *pEncoder : encoders) {
        const auto group = static_cast<pid_t>(pEncoder->m_pProcess->processId());
        if (pEncoder->m_pProcess->state() == QProcess::NotRunning || group <= 0)
            continue;
        ::kill(-group, SIGTERM);
        running.append({pEncoder, group});
    }
    if (running.isEmpty())
        return;

    // VLC may take a moment longer than the shell to wind down.
    const QDeadlineTimer deadline(m_iProcessTimeout);
    bool bAllEnded = true;
    for (const auto &[pEncoder, group] : running) {
        pEncoder->m_pProcess->waitForFinished(remainingMs(deadline));
        bAllEnded = waitForGroup(group, deadline) && bAllEnded;
    }
    if (bAllEnded)
        return;

    // Whatever did not obey within the limit is killed; the process objects
    // reap the shells, and the system reaps what the shells left behind.
    for (const auto &[pEncoder, group] : running) {
        if (groupExists(group))
            ::kill(-group, SIGKILL);
    }
    const QDeadlineTimer killDeadline(kKilledGroupWaitMs);
    for (const auto &[pEncoder, group] : running) {
        pEncoder->m_pProcess->waitForFinished(remainingMs(killDeadline));
        waitForGroup(group, killDeadline);
    }
}

bool VLCEncoder::isRunning() const
{
    return m_pProcess->state() != QProcess::NotRunning;
}

void VLCEncoder::stop()
{
    if (m_pProcess->state() == QProcess::NotRunning)
        return;
    endProcessGroup();
    Logger::info(QStringLiteral("ENCODER stopped for %1").arg(m_sDestDir));
}

void VLCEncoder::setProcessTimeout(int iMs)
{
    m_iProcessTimeout = iMs;
}

QString VLCEncoder::shellWord(const QString &sText)
{
    QString sWord = sText;
    sWord.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + sWord + QLatin1Char('\'');
}

QString VLCEncoder::writeBashScripte(QString sFolder, QStringList arguments)
{
    const QString sPath = sFolder + MovieFolder::ScriptFile;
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

QString VLCEncoder::versionLine()
{
    QProcess process;
    process.start(QStringLiteral("vlc"), {QStringLiteral("--version")}, QIODevice::ReadOnly);
    if (!process.waitForFinished(m_iProcessTimeout)) {
        process.kill();
        process.waitForFinished(m_iProcessTimeout);
        return QString();
    }
    const QString sOutput = latin1Text(process.readAllStandardOutput());
    return sOutput.left(sOutput.indexOf(QLatin1Char('\n'))).trimmed() + QLatin1Char('\n');
}

bool VLCEncoder::hasSystemValidVLC()
{
    QProcess process;
    process.start(QStringLiteral("vlc"), {QStringLiteral("-l")}, QIODevice::ReadWrite);

    // Also false at once when "vlc" cannot be started at all.
    if (!process.waitForFinished(m_iProcessTimeout)) {
        const QString sError = latin1Text(process.readAllStandardError());
        const QString sOutput = latin1Text(process.readAllStandardOutput());
        Logger::error(QStringLiteral("ENCODER VLC is not working \n%1 \n%2").arg(sOutput, sError));
        // A child that overran is killed and reaped before the check returns.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(m_iProcessTimeout);
        }
        return false;
    }

    // The exit code is not looked at: only the module list counts.
    // VLC 2 printed its version on standard error with the module list;
    // VLC 3 prints nothing there, and the first line of --version says it.
    QString sVersion = latin1Text(process.readAllStandardError());
    if (sVersion.trimmed().isEmpty())
        sVersion = versionLine();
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
    m_sDestDir = sDestDir;
    m_pProcess->setStandardOutputFile(sDestDir + MovieFolder::OutputLogFile, QIODevice::Append);
    m_pProcess->setStandardErrorFile(sDestDir + MovieFolder::ErrorLogFile, QIODevice::Append);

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

    const QString sScript = writeBashScripte(sDestDir, arguments);
    if (sScript.isEmpty())
        return false;
    Logger::info(QStringLiteral("ENCODER started for file %1").arg(sInputFile));
    Logger::debug(QStringLiteral("ENCODER execute vlc with %1").arg(arguments.join(QLatin1Char(' '))));
    Logger::info(QStringLiteral("ENCODER launch script %1").arg(sScript));

    // Closed again, in this process, once the child has been started.
    const LandlockRuleset ruleset({sDestDir, kNullDevice});
    if (ruleset.state() == LandlockRuleset::State::Failed) {
        Logger::error(QStringLiteral("ENCODER could not confine the transcode for %1: %2")
                          .arg(sDestDir, ruleset.errorString()));
        return false;
    }

    // Runs in the child between fork and exec: only async-signal-safe calls.
    const int iRulesetFd = ruleset.fd();
    m_pProcess->setChildProcessModifier([iRulesetFd] {
        ::setpgid(0, 0);
        if (iRulesetFd >= 0 && !LandlockRuleset::restrictSelf(iRulesetFd)) {
            // Standard error is the movie folder's errVLC.log by now.
            [[maybe_unused]] const ssize_t iIgnored =
                ::write(STDERR_FILENO, kUnconfinedMessage, sizeof(kUnconfinedMessage) - 1);
            ::_exit(kUnconfinedExitCode);
        }
    });
    m_pProcess->start(QStringLiteral("/bin/bash"), {sScript}, QIODevice::ReadWrite);
    if (m_pProcess->waitForStarted(m_iProcessTimeout))
        return true;
    Logger::error(QStringLiteral("ENCODER could not start /bin/bash: %1").arg(m_pProcess->errorString()));
    return false;
}

void VLCEncoder::slotEncodingDone()
{
    Logger::info(QStringLiteral("ENCODER finished withc code %1").arg(m_pProcess->exitCode()));
    Q_EMIT sigEncodingDone(m_sDestDir, m_pProcess->exitCode(), m_pProcess->exitStatus() == QProcess::CrashExit);
    deleteLater();
}
