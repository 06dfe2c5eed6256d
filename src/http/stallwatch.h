#ifndef STALLWATCH_H
#define STALLWATCH_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// Drops a connection whose client takes no byte of its answer for a while.
// Lives as the socket's child and counts every bytesWritten of the socket
// as progress; a writer that bypasses the socket's buffer reports its own
// progress. Dropping resets the connection, which releases its buffers, and the
// owners of the answer let go of what they hold when it disconnects.
class StallWatch : public QObject
{
    Q_OBJECT

public:
    explicit StallWatch(QTcpSocket *pSocket);

    // The client took bytes: the wait starts again.
    void progress();

    // How long a client may take no byte, 60 s unless a test shortens it.
    static int timeout();
    static void setTimeout(int iMs);

private:
    void check();

    QTcpSocket *m_pSocket;
    QElapsedTimer m_sinceProgress;
    QTimer m_timer;
};

#endif // STALLWATCH_H
