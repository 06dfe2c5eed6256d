#include "hls/segmentsender.h"

#include "core/logger.h"
#include "http/response.h"

#include <QFile>
#include <QTcpSocket>

void SegmentSender::start(QTcpSocket *pSocket, QFile *pFile, const QString &sTarget)
{
    auto *pSender = new SegmentSender(pSocket, pFile, sTarget);
    if (pSocket->write(Response::segmentHeader(pSender->m_iRemaining)) < 0) {
        pSender->finish(-1);
        return;
    }
    pSender->pump();
}

SegmentSender::SegmentSender(QTcpSocket *pSocket, QFile *pFile, const QString &sTarget)
    : QObject(pSocket)
    , m_pSocket(pSocket)
    , m_pFile(pFile)
    , m_sTarget(sTarget)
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
    connect(pSocket, &QTcpSocket::bytesWritten, this, &SegmentSender::pump);
    // A client that leaves mid-segment releases the file at once.
    connect(pSocket, &QTcpSocket::disconnected, this, &SegmentSender::release);
}

void SegmentSender::pump()
{
    if (m_bFinished)
        return;
    // The Content-Length is the size at open time: exactly that many bytes
    // are sent, even if the file changes meanwhile.
    while (m_iRemaining > 0 && m_pSocket->bytesToWrite() < MaxBufferedBytes) {
        const QByteArray chunk = m_pFile->read(qMin(ChunkBytes, m_iRemaining));
        if (chunk.isEmpty()) {
            // The file shrank or cannot be read: the early close tells the client.
            finish(m_iSent);
            return;
        }
        const qint64 iWritten = m_pSocket->write(chunk);
        if (iWritten < 0) {
            finish(-1);
            return;
        }
        m_iSent += iWritten;
        m_iRemaining -= chunk.size();
    }
    if (m_iRemaining == 0)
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
    release();
    m_pSocket->close();
}

void SegmentSender::release()
{
    m_bFinished = true;
    m_pFile->close();
    disconnect(m_pSocket, nullptr, this, nullptr);
    deleteLater();
}
