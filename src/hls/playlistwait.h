#ifndef PLAYLISTWAIT_H
#define PLAYLISTWAIT_H

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class MoviesHandler;
class QTcpSocket;

// Holds the playlist answer for a transcode that has not listed any
// segment yet, such as one whose player starts right after create: an
// empty playlist makes players give up, and one that names an unfinished
// segment makes them skip it. The movie is looked at again every PollMs;
// the answer goes out once VLC lists a segment, the transcode ends, or
// maxWait() has passed, whichever comes first. Lives as the socket's child,
// so a client that leaves ends the wait.
class PlaylistWait : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollMs = 250;

    static void start(QTcpSocket *pSocket, MoviesHandler *pMovies, const QString &sName, bool bFull);

    // 30 s unless a test changes it: three target durations, the bound that
    // HLS sets for a server that holds a playlist request until it has a
    // newer playlist. A half-speed transcode has its first ten-second
    // segment after some 20 s. A player that gives up on the request sooner
    // (hls.js after 20 s) asks again at once and gets the rest of the wait.
    static int maxWait();
    static void setMaxWait(int iMs);

private:
    PlaylistWait(QTcpSocket *pSocket, MoviesHandler *pMovies, const QString &sName, bool bFull);
    void poll();

    QTcpSocket *m_pSocket;
    QPointer<MoviesHandler> m_pMovies;
    QString m_sName;
    bool m_bFull;
    QElapsedTimer m_waited;
    QTimer m_timer;
};

#endif // PLAYLISTWAIT_H
