#ifndef REELBEAM_H
#define REELBEAM_H

#include <QObject>
#include <QString>

class MediaServer;
class Zeroconf;

// The service controller: owns the media server and the advertiser, keeps the
// root folder in existence and starts and stops the service as one unit.
class Reelbeam : public QObject
{
    Q_OBJECT

public:
    explicit Reelbeam(QObject *parent = nullptr);
    ~Reelbeam() override;

    void createRootFolder();

    QString m_sRootFolder;
    bool m_bIsRunning;
    Zeroconf *m_pZeroconf;
    MediaServer *m_pServer;

Q_SIGNALS:
    void sigStatusChanged(bool isRunning);
    // The service could not start; it stays stopped, and a later start tries
    // again.
    void sigStartFailed(const QString &sReason);

public Q_SLOTS:
    void slotStartService();
    void slotStopService();
};

#endif // REELBEAM_H
