#ifndef HTTPSERVER_H
#define HTTPSERVER_H

#include <QHash>
#include <QString>
#include <QTcpServer>

class CreateHandler;
class MoviesHandler;
class QTcpSocket;
class QTextStream;

// The HTTP/1.1 server: reads one request line per connection, logs it and
// hands the raw target to the endpoint that serves it. Every endpoint
// answers once and closes the connection.
class HttpServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    void startServer();
    void stopServer();

    static QString createResponseHeader(QString sContentType);
    // The header sent before a segment's bytes.
    static QByteArray createSegmentHeader(qint64 iContentLength);

    void sendError404(QTcpSocket *pSocket);
    void respondTest(QTcpSocket *pSocket);

    void respondCommand(QString url, QTcpSocket *pSocket);
    void respondGetPath(QString url, QTextStream *pStream);
    void respondBrowse(QString url, QTextStream *pStream);
    void respondDelete(QString url, QTextStream *pStream);
    bool removeDir(QString sPath);
    void respondMovies(QString url, QTextStream *pStream);
    void respondCreate(QString url, QTextStream *pStream);

    void respondPlaylist(QString url, QTcpSocket *pSocket);
    void respondTSFile(QString url, QTcpSocket *pSocket);

    // Fixed texts that clients receive.
    static const QString NotFoundPage;
    static const QString TestPage;
    static const QString ShortPlaylist;

    QString m_sRootFolder;
    MoviesHandler *m_pMoviesHandler;
    CreateHandler *m_pCreateHandler;
    QHash<QString, int> m_hTagCounts;
    // Serve peers outside the local network too (the allowRemote setting).
    bool m_bAllowRemote;

public Q_SLOTS:
    void slotNewConnection();
    void slotReadClient();
    void slotDiscardClient();

private:
    void respondPage(QTcpSocket *pSocket, const QString &sPage);
};

#endif // HTTPSERVER_H
