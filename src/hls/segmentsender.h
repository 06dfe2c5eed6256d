#ifndef SEGMENTSENDER_H
#define SEGMENTSENDER_H

#include <QObject>
#include <QString>

class QFile;
class QSocketNotifier;
class QTcpSocket;
class StallWatch;

// Streams one segment file to a client: the header through the socket,
// then the file's bytes, handed by the kernel from the file to the
// connection (sendfile) whenever the connection has room, so that a slow
// client never holds more than the kernel's buffers nor blocks the event
// loop. Where the kernel cannot do that, the file is copied through the
// socket in chunks as it drains instead. After the last byte the
// connection ends as every answer's does (ConnectionClose::linger); it is
// dropped when the client takes no byte for the stall timeout.
// From the start it owns the connection: whatever the client sends
// meanwhile is read and dropped.
class SegmentSender : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 ChunkBytes = 64 * 1024;
    // Copying: more is read from the file only while less than this waits in
    // the socket's write buffer.
    static constexpr qint64 MaxBufferedBytes = 256 * 1024;
    // The most the kernel is asked to send per report that the connection
    // has room, so that one fast client does not hold up the others.
    static constexpr qint64 MaxBytesPerWakeup = 2 * 1024 * 1024;

    // Takes over the opened file; the sender lives as the socket's child.
    static void start(QTcpSocket *pSocket, QFile *pFile, const QString &sTarget);

    // Off, every segment is copied through the socket (for tests of that way).
    static void setZeroCopy(bool bOn);

private:
    SegmentSender(QTcpSocket *pSocket, QFile *pFile, const QString &sTarget);

    void sendFromFile();
    void startCopying();
    void pump();
    void discardInput();
    void finish(qint64 iCount);
    void shutSending();
    void release();

    QTcpSocket *m_pSocket;
    QFile *m_pFile;
    QString m_sTarget;
    StallWatch *m_pWatch;
    // Reports that the connection has room while the kernel sends the file.
    QSocketNotifier *m_pWritable;
    qint64 m_iRemaining;
    qint64 m_iSent;
    bool m_bFinished;
};

#endif // SEGMENTSENDER_H
