#ifndef DLNADEVICE_H
#define DLNADEVICE_H

#include "dlna/contentdirectory.h"
#include "dlna/dlnasettings.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

struct _GUPnPContext;
struct _GUPnPContextManager;
struct _GUPnPRootDevice;
struct _GUPnPService;
struct _GUPnPServiceAction;
struct _GValue;

// The UPnP AV media server that TVs find: a MediaServer:1 root device with
// ContentDirectory:1 and ConnectionManager:1, announced over SSDP on every
// IPv4 network interface that GUPnP's context manager reports (loopback
// included), one root device per interface. Its descriptions are written from
// the ":/dlna/" resources into a private folder that GUPnP serves; its
// actions run on GLib's main loop, which Qt's event dispatcher runs on
// Linux, so they run on the event loop like every other answer. Every
// request passes RequestGuard first.
class DlnaDevice : public QObject
{
    Q_OBJECT

public:
    DlnaDevice(DlnaSettings settings, ContentDirectory::Sources sources, quint16 iHttpPort,
               QObject *parent = nullptr);
    ~DlnaDevice() override;

    // False when the description could not be written (errorString()).
    bool start();
    void stop();
    QString errorString() const { return m_sError; }

    // The movies changed: players are told by a new SystemUpdateID.
    void catalogueChanged();

    ContentDirectory &content() { return m_content; }

private:
    struct Host
    {
        _GUPnPContext *pContext = nullptr;
        _GUPnPRootDevice *pRoot = nullptr;
        _GUPnPService *pDirectory = nullptr;
        _GUPnPService *pConnections = nullptr;
    };

    bool writeDescription();
    void addHost(_GUPnPContext *pContext);
    void removeHost(_GUPnPContext *pContext);
    void releaseHost(Host *pHost);
    QString baseUrl(_GUPnPService *pService) const;
    // Sends the present SystemUpdateID to the subscribers.
    void notifySystemUpdateId();

    // GUPnP's signals, with the device as their data.
    static void onContextAvailable(_GUPnPContextManager *, _GUPnPContext *pContext, void *pDevice);
    static void onContextUnavailable(_GUPnPContextManager *, _GUPnPContext *pContext, void *pDevice);
    static void onBrowse(_GUPnPService *pService, _GUPnPServiceAction *pAction, void *pDevice);
    // A bookmark from a player: UpdateObject of upnp:lastPlaybackPosition,
    // or the seconds of X_SetBookmark, which some TVs send instead.
    static void onUpdateObject(_GUPnPService *, _GUPnPServiceAction *pAction, void *pDevice);
    static void onSetBookmark(_GUPnPService *, _GUPnPServiceAction *pAction, void *pDevice);
    static void returnPositionResult(_GUPnPServiceAction *pAction, int iError);
    static void onSearchCapabilities(_GUPnPService *, _GUPnPServiceAction *pAction, void *);
    static void onSortCapabilities(_GUPnPService *, _GUPnPServiceAction *pAction, void *);
    static void onSystemUpdateId(_GUPnPService *, _GUPnPServiceAction *pAction, void *pDevice);
    static void onDirectoryVariable(_GUPnPService *, char *pName, _GValue *pValue, void *pDevice);
    static void onProtocolInfo(_GUPnPService *, _GUPnPServiceAction *pAction, void *);
    static void onConnectionIds(_GUPnPService *, _GUPnPServiceAction *pAction, void *);
    static void onConnectionInfo(_GUPnPService *, _GUPnPServiceAction *pAction, void *);
    static void onConnectionVariable(_GUPnPService *, char *pName, _GValue *pValue, void *);

    DlnaSettings m_settings;
    ContentDirectory m_content;
    quint16 m_iHttpPort;
    std::unique_ptr<QTemporaryDir> m_pDescriptionDir;
    _GUPnPContextManager *m_pManager = nullptr;
    QList<Host> m_hosts;
    QString m_sError;
};

#endif // DLNADEVICE_H
