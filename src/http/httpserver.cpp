#include "httpserver.h"

#include "createhandler.h"
#include "jsonstring.h"
#include "localnetwork.h"
#include "logger.h"
#include "movie.h"
#include "movieshandler.h"
#include "pathguard.h"
#include "requestline.h"
#include "segmentsender.h"
#include "startup.h"
#include "urlparser.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTcpSocket>
#include <QTextStream>

#include <unistd.h>

const QString HttpServer::NotFoundPage = QStringLiteral("<h1>Error 404 </h1>\n");

const QString HttpServer::TestPage = QStringLiteral(
    "<html xmlns='http://www.w3.org/1999/xhtml'>"
    "<head><meta http-equiv='Content-Type' content='text/html; charset=UTF-8' /><title>Reelbeam</title></head>"
    "<body><h2>This is the Reelbeam</h2>"
    "<p>For more information, <a href='http://www.brindlewick.example/reelbeam/'>Click Here</a> </p></body></html>");

// Names only the first segment: what a movie in progress gets.
const QString HttpServer::ShortPlaylist = QStringLiteral(
    "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:10,\nstream-001.ts\n");

namespace {

const QString kSeparator = QStringLiteral("---------------");

QString headerDate()
{
    return QDateTime::currentDateTime().toString(Qt::TextDate);
}

// Every endpoint logs its body at debug level before writing it.
void logResponse(const QString &sTitle, const QString &sBody)
{
    Logger::debug(sTitle);
    Logger::debug(kSeparator);
    Logger::debug(sBody);
    Logger::debug(kSeparator);
}

// A text stream on the socket, in the charset that the header declares.
void setUpStream(QTextStream &stream)
{
    stream.setEncoding(QStringConverter::Utf8);
    stream.setAutoDetectUnicode(true);
}

// Flushes the stream into the socket and closes it; the socket sends what
// it holds and then disconnects.
void finishResponse(QTextStream &stream, QTcpSocket *pSocket)
{
    stream.flush();
    pSocket->close();
}

QString peerText(const QTcpSocket *pSocket)
{
    return pSocket->peerAddress().toString();
}

} // namespace

HttpServer::HttpServer(QObject *parent)
    : QTcpServer(parent)
    , m_pMoviesHandler(nullptr)
    , m_pCreateHandler(nullptr)
    , m_bAllowRemote(false)
{
    m_sRootFolder = QSettings().value(SettingsKey::Root, QString()).toString();
    connect(this, &QTcpServer::newConnection, this, &HttpServer::slotNewConnection);
}

HttpServer::~HttpServer()
{
    stopServer();
}

void HttpServer::startServer()
{
    QSettings settings;
    const int iPort = settings.value(SettingsKey::Port, QString()).toInt();
    m_sRootFolder = settings.value(SettingsKey::Root, QString()).toString();
    m_bAllowRemote = settings.value(SettingsKey::AllowRemote, false).toBool();

    Logger::info(QStringLiteral("HTTP server started on port %1").arg(iPort));

    if (!m_pMoviesHandler)
        m_pMoviesHandler = new MoviesHandler(m_sRootFolder, this);
    if (!m_pCreateHandler)
        m_pCreateHandler = new CreateHandler(m_sRootFolder, this);

    // Every IPv4 interface. A port above 65535 is cut to its low 16 bits; 0
    // lets the system choose.
    const quint16 iListenPort = static_cast<quint16>(iPort);
    if (!isListening() && !listen(QHostAddress::AnyIPv4, iListenPort))
        Logger::error(QStringLiteral("HTTP could not listen on port %1: %2").arg(iListenPort).arg(errorString()));
}

void HttpServer::stopServer()
{
    // Deleting the create handler also ends every encoder that still runs.
    delete m_pMoviesHandler;
    m_pMoviesHandler = nullptr;
    delete m_pCreateHandler;
    m_pCreateHandler = nullptr;
    close();
}

void HttpServer::slotNewConnection()
{
    QTcpSocket *pSocket = nextPendingConnection();
    if (!pSocket)
        return;
    if (!m_bAllowRemote && !LocalNetwork::contains(pSocket->peerAddress())) {
        Logger::info(QStringLiteral("HTTP refused connection from %1: not on the local network (allowRemote is off)")
                         .arg(peerText(pSocket)));
        pSocket->abort();
        pSocket->deleteLater();
        return;
    }
    Logger::debug(QStringLiteral("HTTP new connection from %1").arg(peerText(pSocket)));
    connect(pSocket, &QTcpSocket::readyRead, this, &HttpServer::slotReadClient);
    connect(pSocket, &QTcpSocket::disconnected, this, &HttpServer::slotDiscardClient);
}

void HttpServer::slotReadClient()
{
    auto *pSocket = qobject_cast<QTcpSocket *>(sender());
    if (!pSocket || !pSocket->isReadable())
        return;

    qint64 iLineBytes = 0;
    switch (RequestLine::scan(pSocket->peek(RequestLine::MaxBytes), &iLineBytes)) {
    case RequestLine::Status::Incomplete:
        return;
    case RequestLine::Status::TooLong:
        Logger::error(QStringLiteral("HTTP request line too long from %1").arg(peerText(pSocket)));
        sendError404(pSocket);
        return;
    case RequestLine::Status::Complete:
        break;
    }

    // One line per call; lines behind it wait for the next arrival of data.
    const QStringList parts = RequestLine::split(pSocket->read(iLineBytes));
    if (parts.size() < 2) {
        sendError404(pSocket);
        return;
    }
    if (parts.at(0) != QLatin1String("GET"))
        return;

    const QString sTarget = parts.at(1);
    Logger::info(QStringLiteral("HTTP request %1").arg(Logger::clientText(UrlParser::decode(sTarget))));

    // A request on a connection accepted before the service stopped must
    // not reach the released handlers.
    if (!m_pMoviesHandler || !m_pCreateHandler) {
        sendError404(pSocket);
        return;
    }

    if (sTarget == QLatin1String("/") || sTarget == QLatin1String("/T") || sTarget == QLatin1String("/t")) {
        Logger::debug(QStringLiteral("HTTP test"));
        respondTest(pSocket);
    } else if (sTarget.contains(QLatin1String("/secure"))) {
        Logger::debug(QStringLiteral("HTTP command"));
        respondCommand(sTarget, pSocket);
    } else if (sTarget.contains(QLatin1String(".m3u8"))) {
        Logger::debug(QStringLiteral("HTTP playlist"));
        respondPlaylist(sTarget, pSocket);
    } else if (sTarget.contains(QLatin1String(".ts"))) {
        Logger::debug(QStringLiteral("HTTP ts file"));
        respondTSFile(sTarget, pSocket);
    } else {
        respondTest(pSocket);
    }
}

void HttpServer::slotDiscardClient()
{
    auto *pSocket = qobject_cast<QTcpSocket *>(sender());
    if (!pSocket)
        return;
    Logger::debug(QStringLiteral("HTTP discard connection from %1").arg(peerText(pSocket)));
    pSocket->close();
    pSocket->deleteLater();
}

QString HttpServer::createResponseHeader(QString sContentType)
{
    QString sHeader;
    sHeader += QStringLiteral("HTTP/1.1 200 Ok\r\n");
    sHeader += QStringLiteral("Date: %1\r\n").arg(headerDate());
    sHeader += QStringLiteral("Content-Type: %1;charset=UTF-8\r\n").arg(sContentType);
    sHeader += QStringLiteral("Server: QtSocket Web Server \r\n");
    sHeader += QStringLiteral("Keep-Alive: timeout=20, max=400\r\n");
    sHeader += QStringLiteral("Connection: Keep-Alive\r\n");
    sHeader += QStringLiteral("\r\n");
    return sHeader;
}

QByteArray HttpServer::createSegmentHeader(qint64 iContentLength)
{
    QByteArray header;
    header += "HTTP/1.1 200 Ok\r\n";
    header += "Date: " + headerDate().toUtf8() + "\r\n";
    header += "Content-Type: video/mp2t\r\n";
    header += "Content-Length: " + QByteArray::number(iContentLength) + "\r\n";
    header += "Server: QtSocket Web Server \r\n";
    header += "Connection: close\r\n";
    header += "\r\n";
    return header;
}

void HttpServer::respondPage(QTcpSocket *pSocket, const QString &sPage)
{
    QTextStream stream(pSocket);
    setUpStream(stream);
    stream << createResponseHeader(QStringLiteral("text/html"));
    stream << sPage;
    finishResponse(stream, pSocket);
}

void HttpServer::sendError404(QTcpSocket *pSocket)
{
    respondPage(pSocket, NotFoundPage);
}

void HttpServer::respondTest(QTcpSocket *pSocket)
{
    respondPage(pSocket, TestPage);
}

void HttpServer::respondCommand(QString url, QTcpSocket *pSocket)
{
    QTextStream stream(pSocket);
    setUpStream(stream);
    // The header goes out for every command, before the command word is
    // looked at; an unknown word gets the header alone.
    stream << createResponseHeader(QStringLiteral("text/html"));

    const QString sCommand = UrlParser::extractCommand(url);
    if (sCommand == QLatin1String("browse"))
        respondBrowse(url, &stream);
    else if (sCommand == QLatin1String("getpath"))
        respondGetPath(url, &stream);
    else if (sCommand == QLatin1String("movies"))
        respondMovies(url, &stream);
    else if (sCommand == QLatin1String("create"))
        respondCreate(url, &stream);
    else if (sCommand == QLatin1String("delete"))
        respondDelete(url, &stream);

    finishResponse(stream, pSocket);
}

void HttpServer::respondGetPath(QString url, QTextStream *pStream)
{
    const QString sRoot = UrlParser::extractDirFromGetPath(url);
    const QString sBody = QStringLiteral("{\"root\":\"%1\"}").arg(JsonString::escape(sRoot));
    logResponse(QStringLiteral("HTTP response getpath"), sBody);
    *pStream << sBody;
}

void HttpServer::respondBrowse(QString url, QTextStream *pStream)
{
    const QString sDir = UrlParser::extractDirFromBrowse(url);
    QString sBody;
    if (!QFileInfo::exists(sDir)) {
        sBody = QStringLiteral("{\"result\":\"\",\"errorMessage\":\"File or folder not found\"}");
    } else {
        // Folders and files in one name order, ignoring case. Hidden entries
        // and system entries (sockets, FIFOs, devices, broken links) are left
        // out; links are typed by their target.
        const QFileInfoList entries = QDir(sDir).entryInfoList(
            QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        QStringList items;
        items.reserve(entries.size());
        for (const QFileInfo &entry : entries) {
            items << QStringLiteral("{ \"name\" :\"%1\", ").arg(JsonString::escape(entry.fileName()))
                    + QStringLiteral("  \"path\" :\"%1\", ").arg(JsonString::escape(entry.absoluteFilePath()))
                    + QStringLiteral("  \"type\" :\"%1\" }")
                          .arg(entry.isDir() ? QStringLiteral("dir") : QStringLiteral("file"));
        }
        sBody = QStringLiteral("{\"files\" : [ \r\n") + items.join(QStringLiteral(",\r\n"))
            + QStringLiteral("\r\n], \"root\":\"%1\"}").arg(JsonString::escape(sDir));
    }
    logResponse(QStringLiteral("HTTP response browse"), sBody);
    *pStream << sBody;
}

void HttpServer::respondDelete(QString url, QTextStream *pStream)
{
    const QString sName = UrlParser::extractNameFromDelete(url);
    Logger::info(QStringLiteral("DELETE movie in %1").arg(Logger::clientText(sName)));

    // Only a plain name directly below a root folder that really is one is
    // removed; a transcode into that folder is ended first, so that nothing
    // writes into it while it goes.
    if (!PathGuard::isUsableRoot(m_sRootFolder)) {
        Logger::error(QStringLiteral("DELETE refused: the root folder %1 is not an absolute path to a folder")
                          .arg(m_sRootFolder));
    } else if (PathGuard::isPlainName(sName)) {
        const QString sFolder = m_sRootFolder + QLatin1Char('/') + sName;
        m_pCreateHandler->stopTranscode(sFolder);
        removeDir(sFolder);
    }

    const QString sBody;
    logResponse(QStringLiteral("HTTP response create"), sBody);
    *pStream << sBody;
}

bool HttpServer::removeDir(QString sPath)
{
    if (!QDir().exists(sPath))
        return true;

    // A link is removed as a link; its target is never entered.
    if (QFileInfo(sPath).isSymLink())
        return QFile::remove(sPath);

    // Depth first, subfolders first; the first failure stops the removal.
    const QFileInfoList entries = QDir(sPath).entryInfoList(
        QDir::NoDotAndDotDot | QDir::System | QDir::Hidden | QDir::AllDirs | QDir::Files, QDir::DirsFirst);
    for (const QFileInfo &entry : entries) {
        const bool bRemoved = (entry.isDir() && !entry.isSymLink()) ? removeDir(entry.absoluteFilePath())
                                                                     : QFile::remove(entry.absoluteFilePath());
        if (!bRemoved)
            return false;
    }
    return QDir().rmdir(sPath);
}

void HttpServer::respondMovies(QString url, QTextStream *pStream)
{
    Q_UNUSED(url);
    const QString sBody = m_pMoviesHandler->getResponse();
    logResponse(QStringLiteral("HTTP response Movies"), sBody);
    *pStream << sBody;
}

void HttpServer::respondCreate(QString url, QTextStream *pStream)
{
    const QString sBody = m_pCreateHandler->createMovie(url);
    logResponse(QStringLiteral("HTTP response create"), sBody);
    *pStream << sBody;
}

void HttpServer::respondPlaylist(QString url, QTcpSocket *pSocket)
{
    QTextStream stream(pSocket);
    setUpStream(stream);
    // Sent before anything is known about the movie, so every answer has it.
    stream << createResponseHeader(QStringLiteral("application/vnd.apple.mpegurl"));

    QString sBody;
    const QString sName = UrlParser::extractNameFromPlaylist(url);
    const QString sTag = UrlParser::extractTagFromPlaylist(url);
    Logger::info(QStringLiteral("PLAYLIST for movie %1 with tag \"%2\" ")
                     .arg(Logger::clientText(sName), Logger::clientText(sTag)));
    Logger::info(QStringLiteral("   (tag should be empty for current version)"));

    // A movie name is a folder name: one that holds a control character
    // names no movie.
    Movie *pMovie = PathGuard::hasControlCharacters(sName) ? nullptr : m_pMoviesHandler->getMovieFromName(sName);
    if (pMovie) {
        // A missing tag and an empty one count under the same key.
        const QString sKey = sTag.isNull() ? QString(QLatin1String("")) : sTag;
        auto it = m_hTagCounts.find(sKey);
        if (it == m_hTagCounts.end())
            it = m_hTagCounts.insert(sKey, 0);
        else
            ++it.value();
        Logger::debug(QStringLiteral("PLAYLIST tag count %1 #%2").arg(Logger::clientText(sTag), QString::number(it.value())));

        if (it.value() > 3 || pMovie->m_sStatus == Movie::CompleteStatus) {
            Logger::debug(QStringLiteral("HTTP playlist full"));
            sBody += pMovie->m_sPlaylist;
        } else {
            Logger::info(QStringLiteral("HTTP playlist short"));
            sBody = ShortPlaylist;
        }
    } else {
        Logger::error(QStringLiteral("PLAYLIST no movie with name %1").arg(Logger::clientText(sName)));
    }

    logResponse(QStringLiteral("HTTP response playlist"), sBody);
    stream << sBody;
    finishResponse(stream, pSocket);
}

void HttpServer::respondTSFile(QString url, QTcpSocket *pSocket)
{
    // The root folder followed directly by the decoded target; a query part
    // stays part of the file name.
    const QString sRelative = UrlParser::decode(url);
    const QString sFilePath = m_sRootFolder + sRelative;

    // The file that is opened is the resolved path that was checked: it lies
    // below the resolved root, so neither ".." nor a link leads out, and it
    // is a regular file, so a FIFO or a device never blocks the server.
    const QString sResolved = PathGuard::resolveInside(m_sRootFolder, sRelative);
    const int fd = sResolved.isNull() ? -1 : PathGuard::openRegularFile(sResolved);
    auto *pFile = new QFile;
    if (fd < 0 || !pFile->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        delete pFile;
        Logger::error(QStringLiteral("HTTP opening file %1").arg(Logger::clientText(sFilePath)));
        pSocket->close();
        return;
    }
    SegmentSender::start(pSocket, pFile, url);
}
