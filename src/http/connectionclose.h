#ifndef CONNECTIONCLOSE_H
#define CONNECTIONCLOSE_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// The two ways a connection ends.
//
// After an answer the connection lingers: once the socket has handed the
// last byte to the kernel, only the sending side is shut, and whatever the
// client still sends (the rest of its head, a body, a second request) is
// read and dropped. Closing with unread input would make the kernel reset
// the connection and throw away the answer still on its way, so the close
// waits until the kernel has delivered the whole answer (a client that takes
// none of it for StallWatch::timeout() is dropped), and then until the
// client closes, for at most lingerTime() and MaxLingerBytes more.
//
// A client that the server drops (idle, stalled, or closed to make room) is
// reset instead (SO_LINGER at 0), so that the kernel frees the unsent part
// of the answer at once rather than keep it for a client that does not read.
class ConnectionClose : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultLingerMs = 2000;
    static constexpr qint64 MaxLingerBytes = 256 * 1024;
    // How often the kernel is asked whether it has delivered the answer.
    static constexpr int DeliveryCheckMs = 50;

    // Ends the connection after its answer has been written to the socket;
    // from now on it takes the client's input. Lives as the socket's child.
    static void linger(QTcpSocket *pSocket);

    // Drops the connection at once, with a reset.
    static void reset(QTcpSocket *pSocket);

    // Dropped connections are reset unless a measurement turns it off.
    static void setResetOnDrop(bool bOn);

    static int lingerTime();
    static void setLingerTime(int iMs);

private:
    explicit ConnectionClose(QTcpSocket *pSocket);

    void sent();
    void checkDelivered();
    void drain();
    void end();

    QTcpSocket *m_pSocket;
    qint64 m_iDrained;
    bool m_bShut;
    bool m_bDelivered;
    // Bytes of the answer that the kernel still held at the last look.
    int m_iUndelivered;
    QElapsedTimer m_sinceProgress;
    QTimer m_timer;
};

#endif // CONNECTIONCLOSE_H
