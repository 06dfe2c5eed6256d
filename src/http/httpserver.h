#ifndef HTTPSERVER_H
#define HTTPSERVER_H

#include "http/requesthead.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

class HttpRequest;
class Router;
class QSocketNotifier;
class QTcpSocket;

// The connections of the HTTP/1.1 server: accepts them, reads one request
// from each, logs it and hands it to the router, whose endpoint answers and
// closes. Knows nothing of what is served.
//
// A connection carries one request: its line, its head and a body of at
// most RequestHead::MaxBodyBytes. Nothing after it is ever read as another
// request; after the answer the connection lingers (ConnectionClose).
// Requests for the JSON API (RequestHead::readsWhole) are the only ones
// answered whatever their method; another method than GET gets no answer.
// A GET line that arrives alone, with no byte after it, is answered at
// once, as phones send it. A Host that could come from DNS rebinding gets
// 403 (HostCheck); two Host fields get 400.
//
// Every connection is bounded: it may hold a request line and at most
// RequestLine::MaxBytes of unread input, it is closed when it sends no
// byte for the idle timeout before its request is complete, and only so
// many connections are open at once, in all and from one peer address, so
// that descriptors remain for files, the log and the encoders. At the total
// limit, the address that holds the most connections gives up its oldest
// idle one to a newcomer from an address that holds fewer.
class HttpServer : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr int DefaultMaxConnections = 512;
    static constexpr int DefaultMaxPerPeer = 64;
    static constexpr int DefaultIdleTimeoutMs = 60000;
    // How long accepting waits after the system had no descriptor for a new
    // connection, unless a connection closes first.
    static constexpr int AcceptRetryMs = 500;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    // Listens on every IPv4 interface. Requests go to the router until the
    // server is stopped; a request that arrives afterwards on a connection
    // that was already open gets the 404 page.
    bool startServer(quint16 iPort, const Router *pRouter, bool bAllowRemote);
    void stopServer();

    // At a limit a new connection is closed as soon as it is accepted.
    void setConnectionLimits(int iTotal, int iPerPeer);
    void setIdleTimeout(int iMs);
    // The ".local" names of this computer, which a Host may name.
    void setLocalNames(const QStringList &localNames);

private Q_SLOTS:
    void slotNewConnection();
    void slotReadClient();
    void slotDiscardClient();

private:
    // A connection from its acceptance to its discard.
    struct Connection
    {
        QHostAddress peer;
        QString sPeer;
        // Received bytes not yet taken as request lines.
        QByteArray pending;
        qint64 iAcceptedMs;
        qint64 iLastByteMs;
        // Still reading request lines: no endpoint has it yet.
        bool bWaiting;
        // How far the end of a request head was looked for in vain, from
        // the start of its request line.
        qsizetype iHeadSearched;
    };

    void serve(int iDescriptor);
    static void stopReading(Connection *pConnection);
    static void answerHeadError(QTcpSocket *pSocket, RequestHead::Status status);
    void dispatch(const HttpRequest &request, QTcpSocket *pSocket);
    bool admit(const QHostAddress &peer, const QString &sPeer);
    bool makeRoomFor(const QHostAddress &peer, const QString &sPeer);
    QTcpSocket *oldestIdleOf(const QHostAddress &peer) const;
    void drop(QTcpSocket *pSocket);
    void discard(QTcpSocket *pSocket);
    void pauseAfterAcceptFailure(const QString &sReason);
    void retryAccepting();
    void closeIdleConnections();

    const Router *m_pRouter;
    // Serve peers outside the local network too (the allowRemote setting).
    bool m_bAllowRemote;
    QStringList m_localNames;

    QHash<QTcpSocket *, Connection> m_connections;
    QHash<QHostAddress, int> m_hPeerCounts;
    int m_iMaxConnections;
    int m_iMaxPerPeer;
    int m_iIdleTimeoutMs;
    // A refusal at a limit was logged, and no connection was served since.
    bool m_bRefusing;

    // Connections are taken from the listener here rather than by
    // QTcpServer, which keeps reporting a listener that it cannot accept
    // from (no descriptor left) and so would spin the event loop.
    QSocketNotifier *m_pAcceptNotifier;
    bool m_bAcceptFailing;
    QTimer m_acceptRetry;

    QElapsedTimer m_clock;
    QTimer m_idleSweep;
};

#endif // HTTPSERVER_H
