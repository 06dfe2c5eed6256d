/*
 * Announces the media server on each network GUPnP finds and passes its SOAP actions to m_content.
 * start() writes the description files to a temporary folder and creates the context manager,
 * whose signals lead to addHost() and removeHost(); each Host holds one network's context, root
 * device and two services. The static on... functions are GLib callbacks that get the DlnaDevice
 * back from their data pointer. All hosts share one ContentDirectory, and so one set of object IDs
 * and one update ID. stop() undoes it all, in an order that matters.
 */
#include "dlna/dlnadevice.h"

#include "core/logger.h"
#include "dlna/requestguard.h"

#include <QCoreApplication>
#include <QFile>

// GLib's headers name struct members "signals", which Qt defines as a word.
#pragma push_macro("signals")
#undef signals
#include <libgupnp/gupnp.h>
#pragma pop_macro("signals")

namespace {

// addHost() finds the services by these types, so they must be spelt as in the description file;
// otherwise the lookup returns null and no handler is connected.
const char DirectoryType[] = "urn:schemas-upnp-org:service:ContentDirectory:1";
const char ConnectionsType[] = "urn:schemas-upnp-org:service:ConnectionManager:1";
const char DescriptionName[] = "mediaserver.xml";
// What the server sends: every file type that /api/file and the movies
// answer with.
const char SourceProtocols[] = "http-get:*:video/mp4:*,http-get:*:video/x-matroska:*,http-get:*:video/webm:*,"
                               "http-get:*:video/quicktime:*,http-get:*:video/mp2t:*,http-get:*:video/x-msvideo:*,"
                               "http-get:*:video/mpeg:*,http-get:*:video/3gpp:*,http-get:*:video/x-ms-wmv:*,"
                               "http-get:*:video/x-flv:*,http-get:*:video/ogg:*,"
                               "http-get:*:application/vnd.apple.mpegurl:*,http-get:*:image/jpeg:*,"
                               "http-get:*:text/srt:*,http-get:*:text/vtt:*";

// What GUPnP, GSSDP and libsoup report (a client's malformed request, a
// failed event) goes to the log, not the console.
void logGlibMessage(const gchar *pDomain, GLogLevelFlags level, const gchar *pMessage, gpointer)
{
    // Debug and info messages are dropped, errors and critical messages are logged as errors, and
    // what remains, warnings included, is logged as information.
    if (level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO))
        return;
    const QString sText = QStringLiteral("DLNA %1: %2")
                              .arg(QString::fromUtf8(pDomain ? pDomain : "GLib"), QString::fromUtf8(pMessage));
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
        Logger::error(sText);
    else
        Logger::info(sText);
}

QString xmlEscaped(const QString &sText)
{
    // The HTML escapes cover the angle brackets, the ampersand and the double quote, which is
    // enough for XML text: a name like "Tom & Co" would otherwise make the description malformed.
    return sText.toHtmlEscaped();
}

} // namespace

// Nothing is announced until start() is called. iHttpPort is the port that serves the media, not
// the one the description is served from.
DlnaDevice::DlnaDevice(DlnaSettings settings, ContentDirectory::Sources sources, quint16 iHttpPort, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_content(std::move(sources))
    , m_iHttpPort(iHttpPort)
{
}

DlnaDevice::~DlnaDevice()
{
    stop();
}

// Copies the built-in files out to disk because GUPnP is given a folder path and cannot read Qt
// resources. On failure m_sError holds the reason.
bool DlnaDevice::writeDescription()
{
    // Replacing the pointer also deletes the folder a failed earlier start may have left.
    m_pDescriptionDir = std::make_unique<QTemporaryDir>();
    if (!m_pDescriptionDir->isValid()) {
        m_sError = m_pDescriptionDir->errorString();
        return false;
    }
    const QStringList files = {QString::fromLatin1(DescriptionName), QStringLiteral("contentdirectory.xml"),
                               QStringLiteral("connectionmanager.xml"), QStringLiteral("icon-48.png"),
                               QStringLiteral("icon-120.png")};
    for (const QString &sName : files) {
        QFile source(QStringLiteral(":/dlna/") + sName);
        QFile target(m_pDescriptionDir->filePath(sName));
        if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly)) {
            m_sError = QStringLiteral("cannot write %1").arg(sName);
            return false;
        }
        QByteArray data = source.readAll();
        // Only the device description has placeholders; the other files, the icons among them, are
        // copied byte for byte.
        if (sName == QLatin1String(DescriptionName)) {
            data.replace("@FRIENDLY_NAME@", xmlEscaped(m_settings.sFriendlyName).toUtf8());
            data.replace("@UDN@", m_settings.sUdn.toUtf8());
            data.replace("@VERSION@", QCoreApplication::applicationVersion().toHtmlEscaped().toUtf8());
        }
        // write() returns -1 on failure, which no size equals, so this catches both an error and a
        // short write.
        if (target.write(data) != data.size()) {
            m_sError = QStringLiteral("cannot write %1").arg(sName);
            return false;
        }
    }
    return true;
}

// True means that the manager runs, not that a network was found: hosts arrive later through its
// signals. Calling it again while running changes nothing.
bool DlnaDevice::start()
{
    if (m_pManager)
        return true;
    if (!writeDescription())
        return false;
    // A static local runs its initialiser once per process, so stopping and starting again does
    // not install the handler twice. It is in place before the manager exists, which lets the
    // manager's own messages reach the log.
    static const bool bLogRouted = [] {
        g_log_set_default_handler(logGlibMessage, nullptr);
        return true;
    }();
    Q_UNUSED(bLogRouted);
    // Port 0: the system chooses the description server's port.
    m_pManager = gupnp_context_manager_create_full(GSSDP_UDA_VERSION_1_0, G_SOCKET_FAMILY_IPV4, 0);
    // Both handlers get this as their data, which is what stop() disconnects them by.
    g_signal_connect(m_pManager, "context-available", G_CALLBACK(onContextAvailable), this);
    g_signal_connect(m_pManager, "context-unavailable", G_CALLBACK(onContextUnavailable), this);
    Logger::info(QStringLiteral("DLNA media server \"%1\" started").arg(m_settings.sFriendlyName));
    return true;
}

// Does nothing when not started, so the destructor can call it in either state, and start() may
// follow it.
void DlnaDevice::stop()
{
    if (!m_pManager)
        return;
    // Disconnected first, so that the manager cannot call removeHost() while the hosts are being
    // released or after this object is gone.
    g_signal_handlers_disconnect_by_data(m_pManager, this);
    for (Host &host : m_hosts)
        releaseHost(&host);
    m_hosts.clear();
    // The manager goes after the hosts, and the description folder last, since the root devices
    // serve their files from it.
    g_object_unref(m_pManager);
    m_pManager = nullptr;
    m_pDescriptionDir.reset();
    Logger::info(QStringLiteral("DLNA media server stopped"));
}

// Copes with a half-filled Host, as addHost() passes one when the root device could not be made:
// the device and services may be null, the context may not.
void DlnaDevice::releaseHost(Host *pHost)
{
    // Withdrawn before anything is released, so that the goodbye to the network is sent while the
    // device is still whole.
    if (pHost->pRoot)
        gupnp_root_device_set_available(pHost->pRoot, FALSE);
    for (GUPnPService *pService : {pHost->pDirectory, pHost->pConnections}) {
        if (pService) {
            // GUPnP may hold further references to the service, so giving up this one need not end
            // it; without the disconnect its handlers could still be called with this.
            g_signal_handlers_disconnect_by_data(pService, this);
            g_object_unref(pService);
        }
    }
    if (pHost->pRoot)
        g_object_unref(pHost->pRoot);
    g_object_unref(pHost->pContext);
}

// Sets up one network in full before announcing it, and adds it to m_hosts only on success.
void DlnaDevice::addHost(GUPnPContext *pContext)
{
    GError *pError = nullptr;
    Host host;
    // A reference of its own keeps the context alive, and its address valid for the comparison in
    // removeHost(), until releaseHost() gives it up.
    host.pContext = GUPNP_CONTEXT(g_object_ref(pContext));
    // Attached before the root device is made, so that the guard is there ahead of the first
    // request for it.
    RequestGuard::attach(gupnp_context_get_server(pContext), m_settings.bAllowRemote);
    host.pRoot = gupnp_root_device_new(pContext, DescriptionName, QFile::encodeName(m_pDescriptionDir->path()).constData(),
                                       &pError);
    // Only this network is given up; the others keep running. GLib may leave pError null, hence
    // the fallback text.
    if (!host.pRoot) {
        Logger::error(QStringLiteral("DLNA device on %1: %2")
                          .arg(QString::fromUtf8(gssdp_client_get_interface(GSSDP_CLIENT(pContext))),
                               QString::fromUtf8(pError ? pError->message : "unknown error")));
        g_clear_error(&pError);
        releaseHost(&host);
        return;
    }
    // Either may be null when the description lacks the service; the device is then announced
    // without handlers for it.
    host.pDirectory = GUPNP_SERVICE(gupnp_device_info_get_service(GUPNP_DEVICE_INFO(host.pRoot), DirectoryType));
    host.pConnections = GUPNP_SERVICE(gupnp_device_info_get_service(GUPNP_DEVICE_INFO(host.pRoot), ConnectionsType));
    if (host.pDirectory) {
        // The part after the colons picks the action, so it must match the action's name in the
        // service description letter for letter.
        g_signal_connect(host.pDirectory, "action-invoked::Browse", G_CALLBACK(onBrowse), this);
        g_signal_connect(host.pDirectory, "action-invoked::GetSearchCapabilities", G_CALLBACK(onSearchCapabilities), this);
        g_signal_connect(host.pDirectory, "action-invoked::GetSortCapabilities", G_CALLBACK(onSortCapabilities), this);
        g_signal_connect(host.pDirectory, "action-invoked::GetSystemUpdateID", G_CALLBACK(onSystemUpdateId), this);
        g_signal_connect(host.pDirectory, "action-invoked::UpdateObject", G_CALLBACK(onUpdateObject), this);
        g_signal_connect(host.pDirectory, "action-invoked::X_SetBookmark", G_CALLBACK(onSetBookmark), this);
        g_signal_connect(host.pDirectory, "query-variable", G_CALLBACK(onDirectoryVariable), this);
    }
    if (host.pConnections) {
        g_signal_connect(host.pConnections, "action-invoked::GetProtocolInfo", G_CALLBACK(onProtocolInfo), this);
        g_signal_connect(host.pConnections, "action-invoked::GetCurrentConnectionIDs", G_CALLBACK(onConnectionIds), this);
        g_signal_connect(host.pConnections, "action-invoked::GetCurrentConnectionInfo", G_CALLBACK(onConnectionInfo),
                         this);
        g_signal_connect(host.pConnections, "query-variable", G_CALLBACK(onConnectionVariable), this);
    }
    // Comes after the handlers are connected: a player may call as soon as it hears the
    // announcement.
    gupnp_root_device_set_available(host.pRoot, TRUE);
    Logger::info(QStringLiteral("DLNA media server announced on %1 (%2:%3)")
                     .arg(QString::fromUtf8(gssdp_client_get_interface(GSSDP_CLIENT(pContext))),
                          QString::fromUtf8(gssdp_client_get_host_ip(GSSDP_CLIENT(pContext))))
                     .arg(gupnp_context_get_port(pContext)));
    m_hosts.append(host);
}

void DlnaDevice::removeHost(GUPnPContext *pContext)
{
    // A context that addHost() gave up on is not in the list, and then nothing happens.
    for (qsizetype i = 0; i < m_hosts.size(); ++i) {
        if (m_hosts.at(i).pContext == pContext) {
            // Released before it is removed, because the list entry holds the only copies of the
            // pointers. The return matters as well: the indexes have shifted after the removal.
            releaseHost(&m_hosts[i]);
            m_hosts.removeAt(i);
            return;
        }
    }
}

// The number is raised before it is sent; the other way round, subscribers would be told the old
// one and see no change.
void DlnaDevice::catalogueChanged()
{
    m_content.bumpSystemUpdateId();
    notifySystemUpdateId();
}

void DlnaDevice::notifySystemUpdateId()
{
    // Each network has its own service with its own subscribers, so the one shared number is sent
    // through each of them.
    for (const Host &host : std::as_const(m_hosts)) {
        if (host.pDirectory)
            gupnp_service_notify(host.pDirectory, "SystemUpdateID", G_TYPE_UINT, m_content.systemUpdateId(), nullptr);
    }
}

// Takes the address from the context the request came in on, so that a player gets links on a
// network it can reach even when the machine has several. The port is the media server's, not the
// context's.
QString DlnaDevice::baseUrl(GUPnPService *pService) const
{
    GUPnPContext *pContext = gupnp_service_info_get_context(GUPNP_SERVICE_INFO(pService));
    return QStringLiteral("http://%1:%2")
        .arg(QString::fromLatin1(gssdp_client_get_host_ip(GSSDP_CLIENT(pContext))))
        .arg(m_iHttpPort);
}

void DlnaDevice::onContextAvailable(GUPnPContextManager *, GUPnPContext *pContext, void *pDevice)
{
    static_cast<DlnaDevice *>(pDevice)->addHost(pContext);
}

void DlnaDevice::onContextUnavailable(GUPnPContextManager *, GUPnPContext *pContext, void *pDevice)
{
    static_cast<DlnaDevice *>(pDevice)->removeHost(pContext);
}

// Reads the arguments, browses, tells subscribers if the browse turned up a change, and then
// answers. Each path ends the action exactly once, with an error or with success.
void DlnaDevice::onBrowse(GUPnPService *pService, GUPnPServiceAction *pAction, void *pDevice)
{
    auto *pSelf = static_cast<DlnaDevice *>(pDevice);
    // GUPnP hands over copies that must be freed here. They stay null when an argument is missing
    // or unreadable, and are then treated as empty text.
    char *pObjectId = nullptr;
    char *pFlag = nullptr;
    guint iStart = 0;
    guint iCount = 0;
    gupnp_service_action_get(pAction, "ObjectID", G_TYPE_STRING, &pObjectId, "BrowseFlag", G_TYPE_STRING, &pFlag,
                             "StartingIndex", G_TYPE_UINT, &iStart, "RequestedCount", G_TYPE_UINT, &iCount, nullptr);
    const QString sObjectId = QString::fromUtf8(pObjectId ? pObjectId : "");
    const QString sFlag = QString::fromUtf8(pFlag ? pFlag : "");
    g_free(pObjectId);
    g_free(pFlag);
    // Remembered because browse() itself may raise the number while it reads a folder.
    const uint iUpdateId = pSelf->m_content.systemUpdateId();
    const ContentDirectory::Answer answer =
        pSelf->m_content.browse(sObjectId, sFlag, iStart, iCount, pSelf->baseUrl(pService));
    // The folder browsed was found changed: subscribers browse again.
    if (pSelf->m_content.systemUpdateId() != iUpdateId)
        pSelf->notifySystemUpdateId();
    if (answer.iError == ContentDirectory::NoSuchObject) {
        gupnp_service_action_return_error(pAction, ContentDirectory::NoSuchObject, "No such object");
        return;
    }
    // The only other error browse() sets is InvalidArgs, so one answer covers the rest.
    if (answer.iError != ContentDirectory::NoError) {
        gupnp_service_action_return_error(pAction, GUPNP_CONTROL_ERROR_INVALID_ARGS, nullptr);
        return;
    }
    // The UTF-8 text is a temporary that lasts until this call returns, which is long enough as
    // GUPnP copies the values. They have to be set before success is returned, which sends the
    // answer.
    gupnp_service_action_set(pAction, "Result", G_TYPE_STRING, answer.sResult.toUtf8().constData(), "NumberReturned",
                             G_TYPE_UINT, answer.iReturned, "TotalMatches", G_TYPE_UINT, answer.iTotal, "UpdateID",
                             G_TYPE_UINT, answer.iUpdateId, nullptr);
    gupnp_service_action_return_success(pAction);
}

// The Error values are themselves UPnP error codes, so the number is passed on unchanged and the
// switch merely picks its text. InvalidArgs keeps the text set at the start.
void DlnaDevice::returnPositionResult(GUPnPServiceAction *pAction, int iError)
{
    if (iError == ContentDirectory::NoError) {
        gupnp_service_action_return_success(pAction);
        return;
    }
    const char *pMessage = "Invalid args";
    switch (iError) {
    case ContentDirectory::NoSuchObject:
        pMessage = "No such object";
        break;
    case ContentDirectory::InvalidNewTagValue:
        pMessage = "Invalid newTagValue";
        break;
    case ContentDirectory::ReadOnlyTag:
        pMessage = "Read only tag";
        break;
    case ContentDirectory::CannotProcess:
        pMessage = "Cannot process the request";
        break;
    default:
        break;
    }
    gupnp_service_action_return_error(pAction, uint(iError), pMessage);
}

// Takes just the ID and the new value from the action; updateObject() decides whether the tag may
// be changed.
void DlnaDevice::onUpdateObject(GUPnPService *, GUPnPServiceAction *pAction, void *pDevice)
{
    char *pObjectId = nullptr;
    char *pNew = nullptr;
    gupnp_service_action_get(pAction, "ObjectID", G_TYPE_STRING, &pObjectId, "NewTagValue", G_TYPE_STRING, &pNew,
                             nullptr);
    const QString sObjectId = QString::fromUtf8(pObjectId ? pObjectId : "");
    const QString sNew = QString::fromUtf8(pNew ? pNew : "");
    g_free(pObjectId);
    g_free(pNew);
    returnPositionResult(pAction, static_cast<DlnaDevice *>(pDevice)->m_content.updateObject(sObjectId, sNew));
}

// The same bookmark without a tag to parse: PosSecond is an unsigned whole number, so 90 becomes
// 90.0 and is never negative. The checks on the ID and the kind of object are still made in
// setPosition().
void DlnaDevice::onSetBookmark(GUPnPService *, GUPnPServiceAction *pAction, void *pDevice)
{
    char *pObjectId = nullptr;
    guint iSeconds = 0;
    gupnp_service_action_get(pAction, "ObjectID", G_TYPE_STRING, &pObjectId, "PosSecond", G_TYPE_UINT, &iSeconds,
                             nullptr);
    const QString sObjectId = QString::fromUtf8(pObjectId ? pObjectId : "");
    g_free(pObjectId);
    returnPositionResult(pAction, static_cast<DlnaDevice *>(pDevice)->m_content.setPosition(sObjectId, iSeconds));
}

void DlnaDevice::onSearchCapabilities(GUPnPService *, GUPnPServiceAction *pAction, void *)
{
    // An empty list is a valid answer and means that no property can be searched for; the sort
    // capabilities below work the same way.
    gupnp_service_action_set(pAction, "SearchCaps", G_TYPE_STRING, "", nullptr);
    gupnp_service_action_return_success(pAction);
}

void DlnaDevice::onSortCapabilities(GUPnPService *, GUPnPServiceAction *pAction, void *)
{
    gupnp_service_action_set(pAction, "SortCaps", G_TYPE_STRING, "", nullptr);
    gupnp_service_action_return_success(pAction);
}

void DlnaDevice::onSystemUpdateId(GUPnPService *, GUPnPServiceAction *pAction, void *pDevice)
{
    gupnp_service_action_set(pAction, "Id", G_TYPE_UINT, static_cast<DlnaDevice *>(pDevice)->m_content.systemUpdateId(),
                             nullptr);
    gupnp_service_action_return_success(pAction);
}

// GUPnP passes in a value without a type, so it must be initialised before it is set. A name not
// listed here leaves it as it came.
void DlnaDevice::onDirectoryVariable(GUPnPService *, char *pName, GValue *pValue, void *pDevice)
{
    if (qstrcmp(pName, "SystemUpdateID") == 0) {
        g_value_init(pValue, G_TYPE_UINT);
        g_value_set_uint(pValue, static_cast<DlnaDevice *>(pDevice)->m_content.systemUpdateId());
    } else if (qstrcmp(pName, "SearchCapabilities") == 0 || qstrcmp(pName, "SortCapabilities") == 0) {
        g_value_init(pValue, G_TYPE_STRING);
        g_value_set_string(pValue, "");
    }
}

// The source list tells a player which types it may be sent. The sink is empty because the server
// sends media and receives none.
void DlnaDevice::onProtocolInfo(GUPnPService *, GUPnPServiceAction *pAction, void *)
{
    gupnp_service_action_set(pAction, "Source", G_TYPE_STRING, SourceProtocols, "Sink", G_TYPE_STRING, "", nullptr);
    gupnp_service_action_return_success(pAction);
}

void DlnaDevice::onConnectionIds(GUPnPService *, GUPnPServiceAction *pAction, void *)
{
    // The one connection's ID, and the same 0 that onConnectionInfo() accepts.
    gupnp_service_action_set(pAction, "ConnectionIDs", G_TYPE_STRING, "0", nullptr);
    gupnp_service_action_return_success(pAction);
}

void DlnaDevice::onConnectionInfo(GUPnPService *, GUPnPServiceAction *pAction, void *)
{
    // Starts at an ID that is not valid, so that a missing argument ends in the error below
    // instead of passing for connection 0.
    int iConnection = -1;
    gupnp_service_action_get(pAction, "ConnectionID", G_TYPE_INT, &iConnection, nullptr);
    // The one connection there is: the server's own output.
    if (iConnection != 0) {
        gupnp_service_action_return_error(pAction, 706, "Invalid connection reference");
        return;
    }
    // -1 stands for having none: no rendering control or transport service belongs to this
    // connection, and no peer is known.
    gupnp_service_action_set(pAction, "RcsID", G_TYPE_INT, -1, "AVTransportID", G_TYPE_INT, -1, "ProtocolInfo",
                             G_TYPE_STRING, "", "PeerConnectionManager", G_TYPE_STRING, "", "PeerConnectionID",
                             G_TYPE_INT, -1, "Direction", G_TYPE_STRING, "Output", "Status", G_TYPE_STRING, "OK",
                             nullptr);
    gupnp_service_action_return_success(pAction);
}

// All variables of this service are answered as text, so the type is set once up front; a name not
// listed, such as the sink's protocols, gets an empty string.
void DlnaDevice::onConnectionVariable(GUPnPService *, char *pName, GValue *pValue, void *)
{
    g_value_init(pValue, G_TYPE_STRING);
    if (qstrcmp(pName, "SourceProtocolInfo") == 0)
        g_value_set_string(pValue, SourceProtocols);
    else if (qstrcmp(pName, "CurrentConnectionIDs") == 0)
        g_value_set_string(pValue, "0");
    else
        g_value_set_string(pValue, "");
}
