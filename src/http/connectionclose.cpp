#include "http/connectionclose.h"

#include "core/logger.h"
#include "http/stallwatch.h"

#include <QTcpSocket>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

int g_iLingerMs = ConnectionClose::DefaultLingerMs;
bool g_bResetOnDrop = true;

} // namespace

void ConnectionClose::linger(QTcpSocket *pSocket)
{
    if (pSocket->findChild<ConnectionClose *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new ConnectionClose(pSocket);
}

void ConnectionClose::reset(QTcpSocket *pSocket)
{
    const qintptr iDescriptor = pSocket->socketDescriptor();
    if (g_bResetOnDrop && iDescriptor >= 0) {
        // [man 7 socket] SO_LINGER with a zero timeout: close() discards what
        // the kernel still holds and sends a reset.
        const struct ::linger noLinger{1, 0};
        ::setsockopt(int(iDescriptor), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    }
    // Emits disconnected(): the server discards the connection.
    pSocket->abort();
}

void ConnectionClose::setResetOnDrop(bool bOn)
{
    g_bResetOnDrop = bOn;
}

int ConnectionClose::lingerTime()
{
    return g_iLingerMs;
}

void ConnectionClose::setLingerTime(int iMs)
{
    g_iLingerMs = iMs;
}

ConnectionClose::ConnectionClose(QTcpSocket *pSocket)
    : QObject(pSocket)
    , m_pSocket(pSocket)
    , m_iDrained(0)
    , m_bShut(false)
    , m_bDelivered(false)
    , m_iUndelivered(-1)
{
    // No one else reads this connection again: what arrives now is dropped,
    // never taken as a request.
    disconnect(pSocket, &QIODevice::readyRead, nullptr, nullptr);
    connect(pSocket, &QIODevice::readyRead, this, &ConnectionClose::drain);
    connect(pSocket, &QIODevice::bytesWritten, this, &ConnectionClose::sent);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_bDelivered)
            end();
        else
            checkDelivered();
    });
    drain();
    sent();
}

void ConnectionClose::sent()
{
    // A client that takes nothing of the answer is left to the stall watch.
    if (m_bShut || m_pSocket->bytesToWrite() > 0 || m_pSocket->state() != QAbstractSocket::ConnectedState)
        return;
    m_bShut = true;
    // The kernel sends the end of the stream after the answer's last byte.
    ::shutdown(int(m_pSocket->socketDescriptor()), SHUT_WR);
    m_sinceProgress.start();
    checkDelivered();
}

void ConnectionClose::checkDelivered()
{
    // [man 7 tcp] SIOCOUTQ: the bytes sent but not yet acknowledged by the
    // client, and those not yet sent.
    int iUndelivered = 0;
    if (::ioctl(int(m_pSocket->socketDescriptor()), SIOCOUTQ, &iUndelivered) != 0)
        iUndelivered = 0;
    if (iUndelivered == 0) {
        // From now on the client has the whole answer: the linger is bounded.
        m_bDelivered = true;
        m_iDrained = 0;
        m_timer.start(g_iLingerMs);
        return;
    }
    if (iUndelivered != m_iUndelivered) {
        m_iUndelivered = iUndelivered;
        m_sinceProgress.restart();
    } else if (m_sinceProgress.elapsed() >= StallWatch::timeout()) {
        Logger::debug(QStringLiteral("HTTP stalled client dropped from %1").arg(m_pSocket->peerAddress().toString()));
        reset(m_pSocket);
        return;
    }
    m_timer.start(DeliveryCheckMs);
}

void ConnectionClose::drain()
{
    const qint64 iAvailable = m_pSocket->bytesAvailable();
    if (iAvailable > 0)
        m_iDrained += m_pSocket->skip(iAvailable);
    // Dropped input costs nothing; only once the answer is delivered does
    // the client's sending shorten the wait.
    if (m_bDelivered && m_iDrained > MaxLingerBytes)
        end();
}

void ConnectionClose::end()
{
    m_timer.stop();
    // With the input read, the kernel closes in order and still delivers
    // the answer; the socket reports the disconnection to its owner.
    m_pSocket->close();
}
