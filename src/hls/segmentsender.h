#ifndef SEGMENTSENDER_H
#define SEGMENTSENDER_H

#include <QObject>
#include <QString>

class QFile;
class QTcpSocket;

// Streams one segment file to a client: the header, then the file in
// chunks as the socket drains, so that a slow client never holds more than
// a few hundred KiB in memory nor blocks the event loop. Closes the
// connection after the last byte. From the start it owns the connection:
// whatever the client sends meanwhile is read and dropped.
class SegmentSender : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 ChunkBytes = 64 * 1024;
    // More is read from the file only while less than this waits in the
    // socket's write buffer.
    static constexpr qint64 MaxBufferedBytes = 256 * 1024;

    // Takes over the opened file; the sender lives as the socket's child.
    static void start(QTcpSocket *pSocket, QFile *pFile, const QString &sTarget);

private:
    SegmentSender(QTcpSocket *pSocket, QFile *pFile, const QString &sTarget);

    void pump();
    void discardInput();
    void finish(qint64 iCount);
    void release();

    QTcpSocket *m_pSocket;
    QFile *m_pFile;
    QString m_sTarget;
    qint64 m_iRemaining;
    qint64 m_iSent;
    bool m_bFinished;
};

#endif // SEGMENTSENDER_H
