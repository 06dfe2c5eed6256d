#ifndef REQUESTGUARD_H
#define REQUESTGUARD_H

#include <QByteArray>

class QHostAddress;
struct _SoupServer;

// The checks that every request to the media server's own HTTP server
// (GUPnP's: descriptions, SOAP control, event subscriptions) passes before
// GUPnP sees it, as every other route of the program does:
// - only peers of the local network, unless allowRemote is on, and the
//   computer itself on any of its addresses (403);
// - a body of at most MaxBody bytes, refused as its head or its data
//   arrive, before anything of it is parsed (413);
// - a body with a document type or an entity declaration is refused before
//   the XML parser sees it (400), so no entity is ever expanded or fetched;
// - a SUBSCRIBE's CALLBACK may only lead back to the subscriber itself
//   (412), so the server can never be made to send events to another host.
class RequestGuard
{
public:
    static constexpr qint64 MaxBody = 64 * 1024;
    // How long a refused connection stays open, sending nothing more, before
    // it is closed.
    static constexpr int RefusedCloseMs = 2000;

    // Checks every request of the server from now on.
    static void attach(_SoupServer *pServer, bool bAllowRemote);

    static bool isAllowedPeer(const QHostAddress &peer, bool bAllowRemote);
    // Whether each URL of a CALLBACK field ("<http://a:1/p><http://b/q>")
    // is plain HTTP to the subscriber's own address; an empty field or one
    // without a URL is not.
    static bool isOwnCallback(const QByteArray &callback, const QHostAddress &subscriber);
    // Whether a SOAP body declares no document type and no entity.
    static bool isPlainBody(const QByteArray &body);
};

#endif // REQUESTGUARD_H
