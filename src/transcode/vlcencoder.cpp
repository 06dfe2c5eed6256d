#include "transcode/vlcencoder.h"

#include "core/logger.h"
#include "library/moviefolder.h"
#include "transcode/landlockruleset.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The output module that writes HTTP live streaming playlists and segments.
const QString kLiveHttpModule = QStringLiteral("access_output_livehttp");

// How often the group is looked at once the shell has ended: VLC usually
// follows within a few milliseconds.
constexpr int kGroupPollMs = 10;
// How long a group is waited for once it has been killed; only a process
// stuck in the kernel outlasts SIGKILL that long.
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

// True while a process of the group exists. A zombie still counts, but
// only for the moment its new parent, the system's init, takes to reap it;
// the shell itself is reaped by its QProcess. A group that exists but may
// not be signalled (EPERM) is still there.
bool groupAlive(pid_t group)
{
    return ::kill(-group, 0) == 0 || errno != ESRCH;
}

// Blocks until no group of the list is left or the deadline has passed.
// Only for the service's end (endAll).
void waitForGroups(const QList<pid_t> &groups, const QDeadlineTimer &deadline)
{
    for (;;) {
        const bool bAnyAlive = std::any_of(groups.cbegin(), groups.cend(), groupAlive);
        if (!bAnyAlive || deadline.hasExpired())
            return;
        QThread::msleep(kGroupPollMs);
    }
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

VLCEncoder::VLCEncoder(QObject *parent, int iProcessTimeoutMs, int iShutdownGraceMs, int iLandlockAbi)
    : QObject(parent)
    , m_pProcess(new QProcess(this))
    , m_iProcessTimeoutMs(iProcessTimeoutMs)
    , m_iShutdownGraceMs(iShutdownGraceMs)
    , m_iLandlockAbi(iLandlockAbi)
    , m_iGroup(0)
    , m_pKillTimer(new QTimer(this))
    , m_pGroupTimer(new QTimer(this))
    , m_bTerminated(false)
    , m_bKilled(false)
    , m_bEnded(false)
{
    connect(m_pProcess, &QProcess::finished, this, &VLCEncoder::slotEncodingDone);
    m_pKillTimer->setSingleShot(true);
    connect(m_pKillTimer, &QTimer::timeout, this, &VLCEncoder::slotKillTimeout);
    m_pGroupTimer->setInterval(kGroupPollMs);
    connect(m_pGroupTimer, &QTimer::timeout, this, &VLCEncoder::slotGroupPoll);
    Logger::info(QStringLiteral("ENCODER created"));
}

// Deleted while its transcode still runs (the service ends, or its owner
// gives it up): the transcode is ended before the encoder goes, so that
// nothing is left running.
VLCEncoder::~VLCEncoder()
{
    endAll({this});
}

void VLCEncoder::endAll(const QList<VLCEncoder *> &encoders)
{
    // Each shell leads its own group: SIGTERM reaches it and the VLC it waits
    // for alike. Every group is signalled at once and one wait serves them
    // all, so N encoders take no longer to end than one.
    QList<VLCEncoder *> running;
    QList<pid_t> groups;
    int iGraceMs = 0;
    for (VLCEncoder *pEncoder : encoders) {
        if (pEncoder->m_iGroup <= 0 || pEncoder->m_bEnded)
            continue;
        const auto group = static_cast<pid_t>(pEncoder->m_iGroup);
        ::kill(-group, pEncoder->m_bKilled ? SIGKILL : SIGTERM);
        pEncoder->m_bTerminated = true;
        running.append(pEncoder);
        groups.append(group);
        iGraceMs = qMax(iGraceMs, pEncoder->m_iShutdownGraceMs);
    }
    if (running.isEmpty())
        return;

    // The event loop may be gone: the shells are reaped here, which also
    // reports their end (sigEncodingDone), and the rest of each group, which
    // the system reaps, is looked at until it has gone.
    const QDeadlineTimer deadline(iGraceMs);
    for (VLCEncoder *pEncoder : std::as_const(running)) {
        if (pEncoder->m_pProcess->state() != QProcess::NotRunning)
            pEncoder->m_pProcess->waitForFinished(remainingMs(deadline));
    }
    waitForGroups(groups, deadline);

    // Whatever did not obey within the grace is killed.
    bool bKilled = false;
    for (const pid_t group : std::as_const(groups)) {
        if (groupAlive(group)) {
            ::kill(-group, SIGKILL);
            bKilled = true;
        }
    }
    if (bKilled) {
        const QDeadlineTimer killDeadline(kKilledGroupWaitMs);
        for (VLCEncoder *pEncoder : std::as_const(running)) {
            if (pEncoder->m_pProcess->state() != QProcess::NotRunning)
                pEncoder->m_pProcess->waitForFinished(remainingMs(killDeadline));
        }
        waitForGroups(groups, killDeadline);
    }
    for (VLCEncoder *pEncoder : std::as_const(running))
        pEncoder->markEnded(false);
}

bool VLCEncoder::isRunning() const
{
    return m_pProcess->state() != QProcess::NotRunning;
}

void VLCEncoder::stop()
{
    if (m_iGroup <= 0 || m_bTerminated || m_bEnded)
        return;
    terminateGroup();
    Logger::info(QStringLiteral("ENCODER stopped for %1").arg(m_sDestDir));
}

void VLCEncoder::terminateGroup()
{
    ::kill(-static_cast<pid_t>(m_iGroup), SIGTERM);
    m_bTerminated = true;
    m_pKillTimer->start(m_iProcessTimeoutMs);
}

void VLCEncoder::slotKillTimeout()
{
    if (!m_bKilled) {
        // The group had the process timeout to end after SIGTERM.
        Logger::error(QStringLiteral("ENCODER killing what is left of the transcode for %1 after %2 ms")
                          .arg(m_sDestDir, QString::number(m_iProcessTimeoutMs)));
        ::kill(-static_cast<pid_t>(m_iGroup), SIGKILL);
        m_bKilled = true;
        m_pKillTimer->start(kKilledGroupWaitMs);
        return;
    }
    Logger::error(QStringLiteral("ENCODER the processes of the transcode for %1 outlasted SIGKILL").arg(m_sDestDir));
    markEnded(true);
}

bool VLCEncoder::groupGone() const
{
    return m_iGroup > 0 && !groupAlive(static_cast<pid_t>(m_iGroup));
}

void VLCEncoder::slotGroupPoll()
{
    if (groupGone())
        markEnded(true);
}

void VLCEncoder::markEnded(bool bDelete)
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    m_pKillTimer->stop();
    m_pGroupTimer->stop();
    Q_EMIT sigEnded(m_sDestDir);
    if (bDelete)
        deleteLater();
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
    const LandlockRuleset ruleset({sDestDir, kNullDevice}, m_iLandlockAbi);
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
    if (m_pProcess->waitForStarted(m_iProcessTimeoutMs)) {
        m_iGroup = m_pProcess->processId();
        return true;
    }
    Logger::error(QStringLiteral("ENCODER could not start /bin/bash: %1").arg(m_pProcess->errorString()));
    return false;
}

void VLCEncoder::slotEncodingDone()
{
    Logger::info(QStringLiteral("ENCODER finished withc code %1").arg(m_pProcess->exitCode()));
    const QPointer<VLCEncoder> guard(this);
    Q_EMIT sigEncodingDone(m_sDestDir, m_pProcess->exitCode(), m_pProcess->exitStatus() == QProcess::CrashExit);
    if (guard.isNull() || m_bEnded)
        return;
    if (m_iGroup <= 0 || groupGone()) {
        markEnded(true);
        return;
    }
    // VLC outlives a shell that was ended, or that ended on its own while
    // something of its group still runs: that is ended as well, and the
    // group is looked at until it is empty.
    if (!m_bTerminated)
        terminateGroup();
    m_pGroupTimer->start();
}
