#ifndef HTTPSERVER_H
#define HTTPSERVER_H

#include <QTcpServer>

class Router;
class QTcpSocket;

// The connections of the HTTP/1.1 server: accepts them, reads one request
// line from each, logs it and hands the request to the router, whose
// endpoint answers and closes. Knows nothing of what is served.
class HttpServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    // Listens on every IPv4 interface. Requests go to the router until the
    // server is stopped; a request that arrives afterwards on a connection
    // that was already open gets the 404 page.
    bool startServer(quint16 iPort, const Router *pRouter, bool bAllowRemote);
    void stopServer();

private Q_SLOTS:
    void slotNewConnection();
    void slotReadClient();
    void slotDiscardClient();

private:
    const Router *m_pRouter;
    // Serve peers outside the local network too (the allowRemote setting).
    bool m_bAllowRemote;
};

#endif // HTTPSERVER_H
