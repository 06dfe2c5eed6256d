#include "service/reelbeam.h"

#include "core/logger.h"
#include "core/settings.h"
#include "service/mediaserver.h"
#include "service/startuptimes.h"
#include "service/webaddresses.h"
#include "service/zeroconf.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

Reelbeam::Reelbeam(QObject *parent)
    : QObject(parent)
    , m_bIsRunning(false)
    , m_pZeroconf(nullptr)
    , m_pServer(nullptr)
{
    createRootFolder();
    m_pZeroconf = new Zeroconf(this);
    m_pServer = new MediaServer(this);
}

Reelbeam::~Reelbeam()
{
    slotStopService();
    // The advertiser goes before the server, in the order of their creation.
    delete m_pZeroconf;
    m_pZeroconf = nullptr;
    delete m_pServer;
    m_pServer = nullptr;
}

void Reelbeam::createRootFolder()
{
    m_sRootFolder = QSettings().value(SettingsKey::Root, QString()).toString();
    // A file at that path is left alone, like an existing folder; a relative
    // path is never made.
    if (QDir::isAbsolutePath(m_sRootFolder) && !QFileInfo::exists(m_sRootFolder))
        QDir().mkpath(m_sRootFolder);
}

void Reelbeam::slotStartService()
{
    if (m_bIsRunning)
        return;
    createRootFolder();
    // The listener comes up before the advertisement, so the service is never
    // advertised without a listener. Without one (the port is taken) the
    // service stays stopped and says why.
    if (!m_pServer->startServer()) {
        const QString sReason = QStringLiteral("port %1: %2")
                                    .arg(QSettings().value(SettingsKey::Port).toString(), m_pServer->errorString());
        m_pServer->stopServer();
        Q_EMIT sigStartFailed(sReason);
        return;
    }
    StartupTimes::mark(QStringLiteral("listening"));
    // Where a phone opens the web player, for a computer without a display.
    for (const QString &sAddress : WebAddresses::forPort(QSettings().value(SettingsKey::Port).toInt()))
        Logger::info(QStringLiteral("WEB player at %1").arg(sAddress));
    m_pZeroconf->startBroadcast();
    m_bIsRunning = true;
    Q_EMIT sigStatusChanged(true);
}

void Reelbeam::slotStopService()
{
    if (!m_bIsRunning)
        return;
    // The announcements end first, then the listener.
    m_pServer->stopDlna();
    m_pZeroconf->stopBroadcast();
    m_pServer->stopServer();
    m_bIsRunning = false;
    Q_EMIT sigStatusChanged(false);
}
