#include "hls/segmentsender.h"

#include "core/logger.h"
#include "http/connectionclose.h"
#include "http/response.h"
#include "http/stallwatch.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <cerrno>
#include <sys/sendfile.h>

namespace {

bool g_bZeroCopy = true;

} // namespace

void SegmentSender::setZeroCopy(bool bOn)
{
    g_bZeroCopy = bOn;
}

void SegmentSender::start(QTcpSocket *pSocket, QFile *pFile, const QString &sTarget)
{
    auto *pSender = new SegmentSender(pSocket, pFile, sTarget);
    if (pSocket->write(Response::segmentHeader(pSender->m_iRemaining)) < 0) {
        pSender->finish(-1);
        return;
    }
    // The kernel takes the header at once on a fresh connection. Writing it
    // through the socket also makes Qt ignore SIGPIPE for the process, which
    // sendfile() on a connection that the client has closed relies on.
    pSocket->flush();
    if (pSender->m_bFinished)
        return;
    // With nothing left in the socket's buffer, Qt no longer watches the
    // connection for room, and the kernel can take over.
    if (!g_bZeroCopy || pSocket->bytesToWrite() > 0 || pSocket->socketDescriptor() < 0) {
        pSender->startCopying();
        return;
    }
    pSender->m_pWritable = new QSocketNotifier(pSocket->socketDescriptor(), QSocketNotifier::Write, pSender);
    connect(pSender->m_pWritable, &QSocketNotifier::activated, pSender, &SegmentSender::sendFromFile);
    pSender->sendFromFile();
}

SegmentSender::SegmentSender(QTcpSocket *pSocket, QFile *pFile, const QString &sTarget)
    : QObject(pSocket)
    , m_pSocket(pSocket)
    , m_pFile(pFile)
    , m_sTarget(sTarget)
    , m_pWatch(new StallWatch(pSocket))
    , m_pWritable(nullptr)
    , m_iRemaining(pFile->size())
    , m_iSent(0)
    , m_bFinished(false)
{
    pFile->setParent(this);
    // The connection carries this one answer. Request lines that arrive
    // meanwhile must not reach the request reader, which would start a
    // second answer in the middle of the segment's bytes.
    disconnect(pSocket, &QIODevice::readyRead, nullptr, nullptr);
    connect(pSocket, &QIODevice::readyRead, this, &SegmentSender::discardInput);
    discardInput();
    // A client that leaves mid-segment, or is dropped, releases the file at once.
    connect(pSocket, &QTcpSocket::disconnected, this, &SegmentSender::release);
}

void SegmentSender::sendFromFile()
{
    if (m_bFinished)
        return;
    // The Content-Length is the size at open time: exactly that many bytes
    // are sent, even if the file changes meanwhile.
    qint64 iBudget = MaxBytesPerWakeup;
    while (m_iRemaining > 0 && iBudget > 0) {
        off_t offset = m_iSent;
        const ssize_t iSent = ::sendfile(int(m_pSocket->socketDescriptor()), m_pFile->handle(), &offset,
                                         size_t(qMin(m_iRemaining, iBudget)));
        if (iSent > 0) {
            m_iSent += iSent;
            m_iRemaining -= iSent;
            iBudget -= iSent;
            m_pWatch->progress();
            continue;
        }
        if (iSent == 0) {
            // The file shrank: the early close tells the client.
            finish(m_iSent);
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return; // the notifier reports room again
        if ((errno == EINVAL || errno == ENOSYS) && m_iSent == 0) {
            // A file that the kernel cannot send by itself.
            delete m_pWritable;
            m_pWritable = nullptr;
            startCopying();
            return;
        }
        finish(-1);
        return;
    }
    if (m_iRemaining == 0)
        finish(m_iSent);
}

void SegmentSender::startCopying()
{
    connect(m_pSocket, &QTcpSocket::bytesWritten, this, &SegmentSender::pump);
    pump();
}

void SegmentSender::pump()
{
    if (m_bFinished)
        return;
    while (m_iRemaining > 0 && m_pSocket->bytesToWrite() < MaxBufferedBytes) {
        const QByteArray chunk = m_pFile->read(qMin(ChunkBytes, m_iRemaining));
        if (chunk.isEmpty()) {
            // The file shrank or cannot be read: the early end tells the client.
            m_iRemaining = 0;
            break;
        }
        const qint64 iWritten = m_pSocket->write(chunk);
        if (iWritten < 0) {
            finish(-1);
            return;
        }
        m_iSent += iWritten;
        m_iRemaining -= chunk.size();
    }
    // Ends once the last byte has left the socket's buffer for the kernel's.
    if (m_iRemaining == 0 && m_pSocket->bytesToWrite() == 0)
        finish(m_iSent);
}

void SegmentSender::discardInput()
{
    m_pSocket->skip(m_pSocket->bytesAvailable());
}

void SegmentSender::finish(qint64 iCount)
{
    m_bFinished = true;
    Logger::debug(QStringLiteral("HTTP respond TS %1 %2 Bytes").arg(m_sTarget, QString::number(iCount)));
    if (iCount >= 0) {
        shutSending();
        return;
    }
    release();
    m_pSocket->close();
}

void SegmentSender::shutSending()
{
    // The kernel may still hold the last MB of the segment: the connection
    // ends as every answer does, so that no input left unread resets it and
    // loses them. The file is released at once.
    if (m_pWritable)
        m_pWritable->setEnabled(false);
    m_pFile->close();
    QTcpSocket *pSocket = m_pSocket;
    release();
    ConnectionClose::linger(pSocket);
}

void SegmentSender::release()
{
    m_bFinished = true;
    // Before the socket's descriptor is closed, and never used again.
    if (m_pWritable)
        m_pWritable->setEnabled(false);
    m_pFile->close();
    disconnect(m_pSocket, nullptr, this, nullptr);
    deleteLater();
}
