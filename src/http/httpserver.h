#ifndef HTTPSERVER_H
#define HTTPSERVER_H

#include "http/requesthead.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTimer>

class HttpRequest;
class Router;
class QSocketNotifier;
class QTcpSocket;

// The connections of the HTTP/1.1 server: accepts them, reads one request
// line from each, logs it and hands the request to the router, whose
// endpoint answers and closes. Knows nothing of what is served. Requests
// for the JSON API (RequestHead::readsWhole) are read whole instead: head,
// and a body of at most RequestHead::MaxBodyBytes; they are the only ones
// answered whatever their method.
//
// Every connection is bounded: it may hold a request line and at most
// RequestLine::MaxBytes of unread input, it is closed when it sends no
// byte for the idle timeout before its request line is complete, and only
// so many connections are open at once, in all and from one peer address,
// so that descriptors remain for files, the log and the encoders.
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
        qint64 iLastByteMs;
        // Still reading request lines: no endpoint has it yet.
        bool bWaiting;
        // How far the end of a request head was looked for in vain, from
        // the start of its request line.
        qsizetype iHeadSearched;
    };

    void serve(int iDescriptor);
    void answerWhole(QTcpSocket *pSocket, RequestHead::Status status, const HttpRequest &request);
    void dispatch(const HttpRequest &request, QTcpSocket *pSocket);
    bool admit(const QHostAddress &peer, const QString &sPeer);
    void discard(QTcpSocket *pSocket);
    void pauseAfterAcceptFailure(const QString &sReason);
    void retryAccepting();
    void closeIdleConnections();

    const Router *m_pRouter;
    // Serve peers outside the local network too (the allowRemote setting).
    bool m_bAllowRemote;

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
