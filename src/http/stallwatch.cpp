#include "http/stallwatch.h"

#include "core/logger.h"
#include "http/connectionclose.h"

#include <QTcpSocket>

namespace {

int g_iTimeoutMs = 60000;

} // namespace

StallWatch::StallWatch(QTcpSocket *pSocket)
    : QObject(pSocket)
    , m_pSocket(pSocket)
{
    connect(pSocket, &QTcpSocket::bytesWritten, this, &StallWatch::progress);
    // Progress only stamps the time; the timer looks at the stamp when it
    // fires, so a steady client costs no timer restart per write.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &StallWatch::check);
    m_sinceProgress.start();
    m_timer.start(g_iTimeoutMs);
}

void StallWatch::progress()
{
    m_sinceProgress.restart();
}

int StallWatch::timeout()
{
    return g_iTimeoutMs;
}

void StallWatch::setTimeout(int iMs)
{
    g_iTimeoutMs = iMs;
}

void StallWatch::check()
{
    const qint64 iIdleMs = m_sinceProgress.elapsed();
    if (iIdleMs < g_iTimeoutMs) {
        m_timer.start(int(g_iTimeoutMs - iIdleMs));
        return;
    }
    Logger::debug(QStringLiteral("HTTP stalled client dropped from %1").arg(m_pSocket->peerAddress().toString()));
    // Emits disconnected(): the server deletes the socket, and this with it.
    ConnectionClose::reset(m_pSocket);
}
