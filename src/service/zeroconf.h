#ifndef ZEROCONF_H
#define ZEROCONF_H

#include <QObject>
#include <QProcess>
#include <QTimer>

// Advertises the running service on the local network through Avahi's
// avahi-publish-service, run as a child process while the service is up.
// Ending the child withdraws the advertisement.
//
// The child exits when avahi-daemon goes away (a restart, an upgrade); it is
// started again every RetryMs until the daemon takes the record, so that
// the service is found again once the daemon is back. The child gets
// SIGTERM when this process ends in any way, even by SIGKILL, so that no
// record outlives the service.
class Zeroconf : public QObject
{
    Q_OBJECT

public:
    explicit Zeroconf(QObject *parent = nullptr);
    ~Zeroconf() override;

    // Reads the host name and port from the settings, logs them and starts
    // the child. A child that is still running keeps advertising.
    void startBroadcast();
    // Asks the child to terminate and waits for it.
    void stopBroadcast();

    // Logged when the daemon is not there: what it means and how to mend it.
    static const QString NoDaemonHint;
    // The tool, its service type and how long each start and stop may block.
    static const QString PublishProgram;
    static const QString ServiceType;
    static constexpr int ProcessTimeoutMs = 30000;
    // How many names are tried, "NAME" and "NAME (2)" up to "NAME (N)",
    // before a collision is left as a failure.
    static constexpr int MaxNameNumber = 20;
    // How long after an unasked end the child is started again.
    static constexpr int RetryMs = 2000;

private:
    // Starts the child under the host name, or under "NAME (N)" after N - 1
    // collisions with a name that another advertiser on the daemon holds.
    void startChild();
    void slotProcessError(QProcess::ProcessError error);
    void slotProcessFinished(int iExitCode, QProcess::ExitStatus exitStatus);
    // Reads the child's messages; logs the name once the daemon has taken
    // the record.
    void slotProcessOutput();
    // Logs a failure unless it is the one logged last: a daemon that stays
    // away is logged once, not at every retry.
    void logFailure(const QString &sReason);

    QProcess *m_pProcess;
    // True from a start until the next stop: a child that ends in between
    // has withdrawn the advertisement on its own.
    bool m_bAdvertising;
    QString m_sHostName;
    QString m_sPort;
    // 1 for the host name itself, then 2, 3, ... after each collision.
    int m_iNameNumber;
    // Starts the child again after it ended without being asked.
    QTimer m_retry;
    // The failure logged last; empty once a record has been taken.
    QString m_sLastFailure;
    // What the running child wrote, and how much of it has been read.
    QByteArray m_standardError;
    qsizetype m_iErrorRead = 0;
};

#endif // ZEROCONF_H
