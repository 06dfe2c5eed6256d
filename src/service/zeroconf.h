#ifndef ZEROCONF_H
#define ZEROCONF_H

#include <QObject>

class QProcess;

// Advertises the running service on the local network through Avahi's
// avahi-publish-service, run as a child process while the service is up.
class Zeroconf : public QObject
{
    Q_OBJECT

public:
    explicit Zeroconf(QObject *parent = nullptr);
    ~Zeroconf() override;

    void startBroadcast();
    void stopBroadcast();

private:
    QProcess *m_pProcess;
};

#endif // ZEROCONF_H
