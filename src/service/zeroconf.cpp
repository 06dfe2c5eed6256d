#include "service/zeroconf.h"

#include "core/logger.h"
#include "core/settings.h"

#include <QSettings>
#include <QStringList>

const QString Zeroconf::PublishProgram = QStringLiteral("avahi-publish-service");
const QString Zeroconf::ServiceType = QStringLiteral("_bw-reelbeam._tcp");

Zeroconf::Zeroconf(QObject *parent)
    : QObject(parent)
    , m_pProcess(new QProcess(this))
    , m_bAdvertising(false)
    , m_iNameNumber(1)
{
    connect(m_pProcess, &QProcess::errorOccurred, this, &Zeroconf::slotProcessError);
    connect(m_pProcess, &QProcess::finished, this, &Zeroconf::slotProcessFinished);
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
    m_bAdvertising = false;
    QStringList messages = QString::fromLocal8Bit(m_pProcess->readAllStandardError())
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &sMessage : messages)
        sMessage = sMessage.trimmed();
    messages.removeAll(QString());
    QString sReason = messages.join(QStringLiteral("; "));
    if (sReason.isEmpty()) {
        sReason = exitStatus == QProcess::CrashExit ? m_pProcess->errorString()
                                                     : QStringLiteral("exit code %1").arg(iExitCode);
    }
    logFailure(sReason);

    // Another advertiser on the daemon holds the name: try the next one, as
    // Avahi's own clients do. The setting keeps the name that was chosen.
    if (sReason.contains(QLatin1String("collision"), Qt::CaseInsensitive) && m_iNameNumber < MaxNameNumber) {
        ++m_iNameNumber;
        Logger::info(QStringLiteral("ZEROCONF   advertising as: %1 (%2)").arg(m_sHostName).arg(m_iNameNumber));
        m_bAdvertising = true;
        startChild();
    }
}

void Zeroconf::logFailure(const QString &sReason)
{
    Logger::error(QStringLiteral("ZEROCONF %1 failed: %2").arg(PublishProgram, sReason));
}
