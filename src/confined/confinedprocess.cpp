#include "confined/confinedprocess.h"

#include "core/logger.h"
#include "library/moviefiles.h"
#include "confined/landlockruleset.h"
#include "confined/processgroupguard.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// How often the group is looked at once the program has ended: its
// children usually follow within a few milliseconds.
constexpr int kGroupPollMs = 10;
// How long a group is waited for once it has been killed; only a process
// stuck in the kernel outlasts SIGKILL that long.
constexpr int kKilledGroupWaitMs = 5000;

// Writing to the null device is harmless and common in shell scripts.
const QString kNullDevice = QStringLiteral("/dev/null");

// The child's exit code when it could not be confined: it never runs the
// program unconfined.
constexpr int kUnconfinedExitCode = 126;
constexpr char kUnconfinedMessage[] = "Reelbeam could not apply the Landlock ruleset: the transcode did not start\n";

// True while a process of the group exists. A zombie still counts, but
// only for the moment its new parent, the system's init, takes to reap it;
// the program itself is reaped by its QProcess. A group that exists but may
// not be signalled (EPERM) is still there.
bool processGroupAlive(pid_t group)
{
    return ::kill(-group, 0) == 0 || errno != ESRCH;
}

// Blocks until no group of the list is left or the deadline has passed.
// Only for the service's end (endAll).
void waitForProcessGroups(const QList<pid_t> &groups, const QDeadlineTimer &deadline)
{
    for (;;) {
        const bool bAnyAlive = std::any_of(groups.cbegin(), groups.cend(), processGroupAlive);
        if (!bAnyAlive || deadline.hasExpired())
            return;
        QThread::msleep(kGroupPollMs);
    }
}

int msLeft(const QDeadlineTimer &deadline)
{
    return static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

ConfinedProcess::ConfinedProcess(QObject *parent, int iProcessTimeoutMs, int iShutdownGraceMs, int iLandlockAbi)
    : QObject(parent)
    , m_pProcess(new QProcess(this))
    , m_iProcessTimeoutMs(iProcessTimeoutMs)
    , m_iShutdownGraceMs(iShutdownGraceMs)
    , m_iLandlockAbi(iLandlockAbi)
    , m_iStopSignal(SIGTERM)
    , m_iGroup(0)
    , m_pKillTimer(new QTimer(this))
    , m_pGroupTimer(new QTimer(this))
    , m_bTerminated(false)
    , m_bKilled(false)
    , m_bEnded(false)
{
    connect(m_pProcess, &QProcess::finished, this, &ConfinedProcess::slotProgramDone);
    m_pKillTimer->setSingleShot(true);
    connect(m_pKillTimer, &QTimer::timeout, this, &ConfinedProcess::slotKillTimeout);
    m_pGroupTimer->setInterval(kGroupPollMs);
    connect(m_pGroupTimer, &QTimer::timeout, this, &ConfinedProcess::slotGroupPoll);
}

// Deleted while it still runs (the service ends, or its owner gives it up):
// the run is ended before the object goes, so that nothing is left running.
ConfinedProcess::~ConfinedProcess()
{
    endAll({this});
}

void ConfinedProcess::endAll(const QList<ConfinedProcess *> &runs)
{
    // Each program leads its own group: the signal reaches it and its
    // children alike. Every group is signalled at once and one wait serves
    // them all, so N runs take no longer to end than one.
    QList<ConfinedProcess *> running;
    QList<pid_t> groups;
    int iGraceMs = 0;
    for (ConfinedProcess *pRun : runs) {
        if (pRun->m_iGroup <= 0 || pRun->m_bEnded)
            continue;
        const auto group = static_cast<pid_t>(pRun->m_iGroup);
        ::kill(-group, pRun->m_bKilled ? SIGKILL : pRun->m_iStopSignal);
        pRun->m_bTerminated = true;
        running.append(pRun);
        groups.append(group);
        iGraceMs = qMax(iGraceMs, pRun->m_iShutdownGraceMs);
    }
    if (running.isEmpty())
        return;

    // The event loop may be gone: the programs are reaped here, which also
    // reports their end (sigEncodingDone), and the rest of each group, which
    // the system reaps, is looked at until it has gone.
    const QDeadlineTimer deadline(iGraceMs);
    for (ConfinedProcess *pRun : std::as_const(running)) {
        if (pRun->m_pProcess->state() != QProcess::NotRunning)
            pRun->m_pProcess->waitForFinished(msLeft(deadline));
    }
    waitForProcessGroups(groups, deadline);

    // Whatever did not obey within the grace is killed.
    bool bKilled = false;
    for (const pid_t group : std::as_const(groups)) {
        if (processGroupAlive(group)) {
            ::kill(-group, SIGKILL);
            bKilled = true;
        }
    }
    if (bKilled) {
        const QDeadlineTimer killDeadline(kKilledGroupWaitMs);
        for (ConfinedProcess *pRun : std::as_const(running)) {
            if (pRun->m_pProcess->state() != QProcess::NotRunning)
                pRun->m_pProcess->waitForFinished(msLeft(killDeadline));
        }
        waitForProcessGroups(groups, killDeadline);
    }
    for (ConfinedProcess *pRun : std::as_const(running))
        pRun->markEnded(false);
}

bool ConfinedProcess::isRunning() const
{
    return m_pProcess->state() != QProcess::NotRunning;
}

void ConfinedProcess::stop()
{
    if (m_iGroup <= 0 || m_bTerminated || m_bEnded)
        return;
    terminateGroup();
    Logger::info(QStringLiteral("ENCODER stopped for %1").arg(m_sDestDir));
}

void ConfinedProcess::terminateGroup()
{
    ::kill(-static_cast<pid_t>(m_iGroup), m_iStopSignal);
    m_bTerminated = true;
    m_bKilled = m_iStopSignal == SIGKILL;
    m_pKillTimer->start(m_bKilled ? kKilledGroupWaitMs : m_iProcessTimeoutMs);
}

void ConfinedProcess::slotKillTimeout()
{
    if (!m_bKilled) {
        // The group had the process timeout to end after the stop signal.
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

bool ConfinedProcess::groupGone() const
{
    return m_iGroup > 0 && !processGroupAlive(static_cast<pid_t>(m_iGroup));
}

void ConfinedProcess::slotGroupPoll()
{
    if (groupGone())
        markEnded(true);
}

void ConfinedProcess::markEnded(bool bDelete)
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    ProcessGroupGuard::remove(static_cast<pid_t>(m_iGroup));
    m_pKillTimer->stop();
    m_pGroupTimer->stop();
    Q_EMIT sigEnded(m_sDestDir);
    if (bDelete)
        deleteLater();
}

bool ConfinedProcess::startConfined(const QString &sFolder, const QString &sProgram, const QStringList &arguments)
{
    m_sDestDir = sFolder;
    m_pProcess->setStandardOutputFile(MovieFiles::path(sFolder, MovieFiles::OutputLog), QIODevice::Append);
    m_pProcess->setStandardErrorFile(MovieFiles::path(sFolder, MovieFiles::ErrorLog), QIODevice::Append);

    // Closed again, in this process, once the child has been started.
    const LandlockRuleset ruleset({sFolder, kNullDevice}, m_iLandlockAbi);
    if (ruleset.state() == LandlockRuleset::State::Failed) {
        Logger::error(QStringLiteral("ENCODER could not confine the transcode for %1: %2")
                          .arg(sFolder, ruleset.errorString()));
        return false;
    }

    // Runs in the child between fork and exec: only async-signal-safe calls.
    const int iRulesetFd = ruleset.fd();
    const pid_t iService = ::getpid();
    m_pProcess->setChildProcessModifier([iRulesetFd, iService] {
        ::setpgid(0, 0);
        // The program dies with the service, even a killed one; what it
        // starts itself is ended by the ProcessGroupGuard.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != iService)
            ::_exit(kUnconfinedExitCode);
        if (iRulesetFd >= 0 && !LandlockRuleset::restrictSelf(iRulesetFd)) {
            // Standard error is the movie folder's error log by now.
            [[maybe_unused]] const ssize_t iIgnored =
                ::write(STDERR_FILENO, kUnconfinedMessage, sizeof(kUnconfinedMessage) - 1);
            ::_exit(kUnconfinedExitCode);
        }
    });
    m_pProcess->start(sProgram, arguments, QIODevice::ReadWrite);
    if (m_pProcess->waitForStarted(m_iProcessTimeoutMs)) {
        m_iGroup = m_pProcess->processId();
        ProcessGroupGuard::add(static_cast<pid_t>(m_iGroup));
        return true;
    }
    Logger::error(QStringLiteral("ENCODER could not start %1: %2").arg(sProgram, m_pProcess->errorString()));
    return false;
}

void ConfinedProcess::slotProgramDone()
{
    Logger::info(QStringLiteral("ENCODER finished withc code %1").arg(m_pProcess->exitCode()));
    const QPointer<ConfinedProcess> guard(this);
    Q_EMIT sigEncodingDone(m_sDestDir, m_pProcess->exitCode(), m_pProcess->exitStatus() == QProcess::CrashExit);
    if (guard.isNull() || m_bEnded)
        return;
    if (m_iGroup <= 0 || groupGone()) {
        markEnded(true);
        return;
    }
    // A child outlives a program that was ended, or that ended on its own
    // while something of its group still runs: that is ended as well, and
    // the group is looked at until it is empty.
    if (!m_bTerminated)
        terminateGroup();
    m_pGroupTimer->start();
}
