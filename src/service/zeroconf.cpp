#include "service/zeroconf.h"

#include "core/logger.h"
#include "core/settings.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

const QString Zeroconf::PublishProgram = QStringLiteral("avahi-publish-service");
const QString Zeroconf::NoDaemonHint = QStringLiteral(
    "ZEROCONF avahi-daemon is not running: phones will not find this computer by name. Start it with "
    "\"sudo systemctl enable --now avahi-daemon\"; until then, open the web player's address (WEB player at ...) "
    "on the phone. Reelbeam advertises itself as soon as the daemon runs.");
const QString Zeroconf::ServiceType = QStringLiteral("_bw-reelbeam._tcp");

Zeroconf::Zeroconf(QObject *parent)
    : QObject(parent)
    , m_pProcess(new QProcess(this))
    , m_bAdvertising(false)
    , m_iNameNumber(1)
{
    connect(m_pProcess, &QProcess::errorOccurred, this, &Zeroconf::slotProcessError);
    connect(m_pProcess, &QProcess::finished, this, &Zeroconf::slotProcessFinished);
    connect(m_pProcess, &QProcess::readyReadStandardError, this, &Zeroconf::slotProcessOutput);
    m_retry.setSingleShot(true);
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_bAdvertising && m_pProcess->state() == QProcess::NotRunning)
            startChild();
    });

    // The child is told to end (SIGTERM, on which it withdraws the record)
    // when this process ends, however it ends. The signal is sent when the
    // thread that forked ends, so the child is started from the main thread
    // only. Between fork and prctl the parent may already have gone: then
    // the child has been handed to another parent and ends at once. Only
    // async-signal-safe calls run here, between fork and exec.
    const pid_t iParent = ::getpid();
    m_pProcess->setChildProcessModifier([iParent] {
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != iParent)
            ::_exit(1);
    });
}

Zeroconf::~Zeroconf()
{
    stopBroadcast();
}

void Zeroconf::startBroadcast()
{
    // Read at every start, so that a stop and a start apply changed settings.
    QSettings settings;
    const QString sHostName = settings.value(SettingsKey::HostName, QString()).toString();
    const QString sPort = settings.value(SettingsKey::Port, QString()).toString();
    Logger::info(QStringLiteral("ZEROCONF start broadcast"));
    Logger::info(QStringLiteral("ZEROCONF   host: %1").arg(sHostName));
    Logger::info(QStringLiteral("ZEROCONF   port: %1").arg(sPort));

    // One child at a time: the running one goes on advertising until stopped.
    if (m_pProcess->state() != QProcess::NotRunning)
        return;
    m_sHostName = sHostName;
    m_sPort = sPort;
    m_iNameNumber = 1;
    m_bAdvertising = true;
    m_sLastFailure.clear();
    startChild();
}

void Zeroconf::startChild()
{
    const QString sName = m_iNameNumber == 1 ? m_sHostName : QStringLiteral("%1 (%2)").arg(m_sHostName).arg(m_iNameNumber);

    // Service name, type and port, then the TXT entries in the order clients
    // read them. The port goes both into the record and into "http=".
    const QStringList arguments = {
        QStringLiteral("-s"),
        sName,
        ServiceType,
        m_sPort,
        QStringLiteral("http=%1").arg(m_sPort),
        QStringLiteral("version=2"),
        QStringLiteral("minVersion=1"),
        QStringLiteral("platform=mac"),
    };
    m_standardError.clear();
    m_iErrorRead = 0;
    m_pProcess->start(PublishProgram, arguments, QIODevice::ReadWrite);
    // A failed start is logged by slotProcessError; the service runs on
    // without the advertisement.
    m_pProcess->waitForStarted(ProcessTimeoutMs);
}

void Zeroconf::stopBroadcast()
{
    Logger::info(QStringLiteral("ZEROCONF stop broadcast"));
    // The child's end from here on is the withdrawal asked for, no failure.
    m_bAdvertising = false;
    m_retry.stop();
    if (m_pProcess->state() == QProcess::NotRunning)
        return;
    // A polite request: the tool withdraws the record on its way out. A child
    // that outlives the wait is left running.
    m_pProcess->terminate();
    m_pProcess->waitForFinished(ProcessTimeoutMs);
}

void Zeroconf::slotProcessError(QProcess::ProcessError error)
{
    // A child that ran and ended is reported once, by slotProcessFinished.
    if (error == QProcess::FailedToStart)
        logFailure(m_pProcess->errorString());
}

void Zeroconf::slotProcessFinished(int iExitCode, QProcess::ExitStatus exitStatus)
{
    if (!m_bAdvertising)
        return;
    // Ended without being asked: no daemon, a refused registration, the
    // daemon gone. Clients can no longer find the computer.
    slotProcessOutput();
    QStringList messages = QString::fromLocal8Bit(m_standardError).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &sMessage : messages)
        sMessage = sMessage.trimmed();
    messages.removeAll(QString());
    messages.removeIf([](const QString &sMessage) { return sMessage.startsWith(QLatin1String("Established under name")); });
    QString sReason = messages.join(QStringLiteral("; "));
    if (sReason.isEmpty()) {
        sReason = exitStatus == QProcess::CrashExit ? m_pProcess->errorString()
                                                     : QStringLiteral("exit code %1").arg(iExitCode);
    }
    logFailure(sReason);

    // Another advertiser on the daemon holds the name: try the next one, as
    // Avahi's own clients do. The setting keeps the name that was chosen.
    if (sReason.contains(QLatin1String("collision"), Qt::CaseInsensitive)) {
        if (m_iNameNumber < MaxNameNumber) {
            ++m_iNameNumber;
            Logger::info(QStringLiteral("ZEROCONF   advertising as: %1 (%2)").arg(m_sHostName).arg(m_iNameNumber));
            startChild();
        } else {
            m_bAdvertising = false;
        }
        return;
    }
    // The daemon went away or is not there (yet): try again, under the
    // service's own name, until it takes the record.
    m_iNameNumber = 1;
    m_retry.start();
}

void Zeroconf::slotProcessOutput()
{
    // The tool writes everything to its standard error: "Established under
    // name 'NAME'" once the daemon has taken the record, and its failures.
    m_standardError += m_pProcess->readAllStandardError();
    static const QRegularExpression established(QStringLiteral("^Established under name '(.*)'$"));
    qsizetype iEnd = 0;
    while ((iEnd = m_standardError.indexOf('\n', m_iErrorRead)) >= 0) {
        const QString sLine = QString::fromLocal8Bit(m_standardError.mid(m_iErrorRead, iEnd - m_iErrorRead)).trimmed();
        m_iErrorRead = iEnd + 1;
        const QRegularExpressionMatch match = established.match(sLine);
        if (match.hasMatch() && m_bAdvertising) {
            Logger::info(QStringLiteral("ZEROCONF advertised as: %1").arg(match.captured(1)));
            m_sLastFailure.clear();
        }
    }
}

void Zeroconf::logFailure(const QString &sReason)
{
    if (sReason == m_sLastFailure)
        return;
    m_sLastFailure = sReason;
    Logger::error(QStringLiteral("ZEROCONF %1 failed: %2").arg(PublishProgram, sReason));
    // What it means, once: the service runs on, and its addresses work.
    if (sReason.contains(QLatin1String("Daemon not running")))
        Logger::error(NoDaemonHint);
}
