#include "reelbeam.h"

#include "httpserver.h"
#include "startup.h"
#include "zeroconf.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

Reelbeam::Reelbeam(QObject *parent)
    : QObject(parent)
    , m_bIsRunning(false)
    , m_pZeroconf(nullptr)
    , m_pHttpServer(nullptr)
{
    createRootFolder();
    m_pZeroconf = new Zeroconf(this);
    m_pHttpServer = new HttpServer(this);
}

Reelbeam::~Reelbeam()
{
    slotStopService();
    // The advertiser goes before the server, in the order of their creation.
    delete m_pZeroconf;
    m_pZeroconf = nullptr;
    delete m_pHttpServer;
    m_pHttpServer = nullptr;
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
    // advertised without a listener.
    m_pHttpServer->startServer();
    m_pZeroconf->startBroadcast();
    m_bIsRunning = true;
    Q_EMIT sigStatusChanged(true);
}

void Reelbeam::slotStopService()
{
    if (!m_bIsRunning)
        return;
    m_pZeroconf->stopBroadcast();
    m_pHttpServer->stopServer();
    m_bIsRunning = false;
    Q_EMIT sigStatusChanged(false);
}
