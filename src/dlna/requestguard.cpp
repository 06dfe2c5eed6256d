#include "dlna/requestguard.h"

#include "core/logger.h"
#include "http/localnetwork.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

// GLib's headers name struct members "signals", which Qt defines as a word.
#pragma push_macro("signals")
#undef signals
#include <libsoup/soup.h>
#pragma pop_macro("signals")

namespace {

// Closes a refused connection once the client has had time to read the
// answer: closing while its body still arrives would reset the connection
// and could take the answer with it.
gboolean closeRefused(gpointer pStream)
{
    g_io_stream_close(G_IO_STREAM(pStream), nullptr, nullptr);
    g_object_unref(pStream);
    return G_SOURCE_REMOVE;
}

// Answers at once on the connection, taken from the server, and ends it:
// whatever of the body is still on its way is never read.
void refuseAndClose(SoupServerMessage *pMessage, int iStatus, const char *pReason)
{
    Logger::info(QStringLiteral("DLNA refused %1 %2 from %3: %4")
                     .arg(QString::fromLatin1(soup_server_message_get_method(pMessage)),
                          Logger::clientText(QString::fromUtf8(g_uri_get_path(soup_server_message_get_uri(pMessage)))),
                          QString::fromLatin1(soup_server_message_get_remote_host(pMessage)),
                          QString::fromLatin1(pReason)));
    GIOStream *pStream = soup_server_message_steal_connection(pMessage);
    if (!pStream)
        return;
    const QByteArray answer = QByteArray("HTTP/1.1 ") + QByteArray::number(iStatus) + ' ' + pReason
        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    g_output_stream_write_all(g_io_stream_get_output_stream(pStream), answer.constData(), gsize(answer.size()),
                              nullptr, nullptr, nullptr);
    if (G_IS_SOCKET_CONNECTION(pStream))
        g_socket_shutdown(g_socket_connection_get_socket(G_SOCKET_CONNECTION(pStream)), FALSE, TRUE, nullptr);
    g_timeout_add(RequestGuard::RefusedCloseMs, closeRefused, pStream);
}

QHostAddress remoteAddress(SoupServerMessage *pMessage)
{
    const char *pHost = soup_server_message_get_remote_host(pMessage);
    return pHost ? QHostAddress(QString::fromLatin1(pHost)) : QHostAddress();
}

// The address the request came in on: GUPnP reads its own service
// descriptions through it, from whatever network the interface is on.
QHostAddress localAddress(SoupServerMessage *pMessage)
{
    GSocketAddress *pLocal = soup_server_message_get_local_address(pMessage);
    if (!pLocal || !G_IS_INET_SOCKET_ADDRESS(pLocal))
        return QHostAddress();
    gchar *pText = g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(pLocal)));
    const QHostAddress address(QString::fromLatin1(pText));
    g_free(pText);
    return address;
}

void checkChunk(SoupServerMessage *pMessage, GBytes *, gpointer)
{
    SoupMessageBody *pBody = soup_server_message_get_request_body(pMessage);
    if (pBody && pBody->length > RequestGuard::MaxBody)
        refuseAndClose(pMessage, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, "Content Too Large");
}

void checkHead(SoupServerMessage *pMessage, gpointer pAllowRemote)
{
    const QHostAddress peer = remoteAddress(pMessage);
    if (!RequestGuard::isAllowedPeer(peer, GPOINTER_TO_INT(pAllowRemote) != 0) && peer != localAddress(pMessage)) {
        refuseAndClose(pMessage, SOUP_STATUS_FORBIDDEN, "Forbidden");
        return;
    }
    SoupMessageHeaders *pHeaders = soup_server_message_get_request_headers(pMessage);
    if (soup_message_headers_get_encoding(pHeaders) == SOUP_ENCODING_CONTENT_LENGTH
        && soup_message_headers_get_content_length(pHeaders) > RequestGuard::MaxBody) {
        refuseAndClose(pMessage, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, "Content Too Large");
        return;
    }
    // A chunked body is counted as it comes.
    g_signal_connect(pMessage, "got-chunk", G_CALLBACK(checkChunk), nullptr);
    if (qstrcmp(soup_server_message_get_method(pMessage), "SUBSCRIBE") == 0) {
        const char *pCallback = soup_message_headers_get_one(pHeaders, "CALLBACK");
        // A renewal names no CALLBACK; GUPnP checks its SID.
        if (pCallback && !RequestGuard::isOwnCallback(QByteArray(pCallback), remoteAddress(pMessage))) {
            Logger::info(QStringLiteral("DLNA refused a SUBSCRIBE whose CALLBACK is not the subscriber's"));
            soup_server_message_set_status(pMessage, SOUP_STATUS_PRECONDITION_FAILED, nullptr);
        }
    }
}

// Emitted by the server once the body is read, before GUPnP's handler: a
// status set here keeps the handler from running.
void checkBody(SoupServer *, SoupServerMessage *pMessage, gpointer)
{
    SoupMessageBody *pBody = soup_server_message_get_request_body(pMessage);
    if (!pBody || pBody->length == 0)
        return;
    if (!RequestGuard::isPlainBody(QByteArray::fromRawData(pBody->data, qsizetype(pBody->length)))) {
        Logger::info(QStringLiteral("DLNA refused a body with a document type or an entity"));
        soup_server_message_set_status(pMessage, SOUP_STATUS_BAD_REQUEST, nullptr);
    }
}

void watchRequest(SoupServer *, SoupServerMessage *pMessage, gpointer pAllowRemote)
{
    g_signal_connect(pMessage, "got-headers", G_CALLBACK(checkHead), pAllowRemote);
}

} // namespace

void RequestGuard::attach(_SoupServer *pServer, bool bAllowRemote)
{
    g_signal_connect(pServer, "request-started", G_CALLBACK(watchRequest), GINT_TO_POINTER(bAllowRemote ? 1 : 0));
    g_signal_connect(pServer, "request-read", G_CALLBACK(checkBody), nullptr);
}

bool RequestGuard::isAllowedPeer(const QHostAddress &peer, bool bAllowRemote)
{
    return !peer.isNull() && (bAllowRemote || LocalNetwork::contains(peer));
}

bool RequestGuard::isOwnCallback(const QByteArray &callback, const QHostAddress &subscriber)
{
    static const QRegularExpression urlPattern(QStringLiteral("<([^>]*)>"));
    int iUrls = 0;
    QRegularExpressionMatchIterator it = urlPattern.globalMatch(QString::fromLatin1(callback));
    while (it.hasNext()) {
        const QUrl url(it.next().captured(1), QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("http"))
            return false;
        QHostAddress host;
        if (!host.setAddress(url.host()) || !host.isEqual(subscriber, QHostAddress::TolerantConversion))
            return false;
        ++iUrls;
    }
    return iUrls > 0;
}

bool RequestGuard::isPlainBody(const QByteArray &body)
{
    return !body.contains("<!") || (!body.toUpper().contains("<!DOCTYPE") && !body.toUpper().contains("<!ENTITY"));
}
