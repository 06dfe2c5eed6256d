#ifndef HTTPSERVER_H
#define HTTPSERVER_H

#include "http/eventpoll.h"
#include "http/httpsettings.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTimer>

class HttpAnswer;
class HttpConnection;
class HttpRequest;
class RouteTable;
class QSocketNotifier;

// The listener of the HTTP/1.1 server: accepts connections, one
// HttpConnection each, within its limits, and answers their requests from
// the route table. Knows nothing of what is served.
//
// Only so many connections are open at once, in all and from one peer
// address, so that descriptors remain for files, the log and the encoders.
// At the total limit, the address that holds the most connections gives up
// its oldest idle one to a newcomer from an address that holds fewer. A
// connection that sends no byte for the idle timeout before its request is
// complete is dropped.
class HttpServer : public QTcpServer
{
    Q_OBJECT

public:
    // How long accepting waits after the system had no descriptor for a new
    // connection, unless a connection closes first.
    static constexpr int AcceptRetryMs = 500;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    // Listens on every IPv4 interface. Requests go to the route table until
    // the server is stopped; a request that arrives afterwards on a
    // connection that was already open gets the 404 page.
    bool startServer(quint16 iPort, const RouteTable *pRoutes, const HttpSettings &settings);
    void stopServer();

private:
    void acceptConnections();
    void serve(int iDescriptor, const QHostAddress &peer);
    HttpAnswer answer(const HttpRequest &request) const;
    bool admit(const QHostAddress &peer);
    bool makeRoomFor(const QHostAddress &peer);
    HttpConnection *oldestIdleOf(const QHostAddress &peer) const;
    void discard(HttpConnection *pConnection);
    void pauseAfterAcceptFailure(const QString &sReason);
    void retryAccepting();
    void closeIdleConnections();

    const RouteTable *m_pRoutes;
    HttpSettings m_settings;

    QSet<HttpConnection *> m_connections;
    QHash<QHostAddress, int> m_hPeerCounts;
    // A refusal at a limit was logged, and no connection was served since.
    bool m_bRefusing;

    // Connections are taken from the listener here rather than by
    // QTcpServer, which keeps reporting a listener that it cannot accept
    // from (no descriptor left) and so would spin the event loop.
    QSocketNotifier *m_pAcceptNotifier;
    bool m_bAcceptFailing;
    QTimer m_acceptRetry;

    QTimer m_idleSweep;
    // Watches every connection's descriptor.
    EventPoll m_poll;
};

#endif // HTTPSERVER_H
