#include "hls/segmentendpoint.h"

#include "core/logger.h"
#include "core/pathguard.h"
#include "hls/segmentsender.h"
#include "http/httprequest.h"

#include <QFile>
#include <QTcpSocket>

#include <unistd.h>

SegmentEndpoint::SegmentEndpoint(const QString &sRootFolder)
    : m_sRootFolder(sRootFolder)
{
}

void SegmentEndpoint::respond(const HttpRequest &request, QTcpSocket *pSocket)
{
    // The root folder followed directly by the decoded target; a query part
    // stays part of the file name.
    const QString sFilePath = m_sRootFolder + request.path();

    // The file that is opened is the resolved path that was checked: it lies
    // below the resolved root, so neither ".." nor a link leads out, and it
    // is a regular file, so a FIFO or a device never blocks the server.
    const QString sResolved = PathGuard::resolveInside(m_sRootFolder, request.path());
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
    SegmentSender::start(pSocket, pFile, request.target());
}
