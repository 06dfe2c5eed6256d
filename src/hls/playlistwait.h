#ifndef PLAYLISTWAIT_H
#define PLAYLISTWAIT_H

#include "http/pendinganswer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>

class MoviesHandler;

// Holds the playlist answer for a transcode that has not listed any
// segment yet, such as one whose player starts right after create: an
// empty playlist makes players give up, and one that names an unfinished
// segment makes them skip it. The movie is looked at again every PollMs;
// the answer comes once VLC lists a segment, the transcode ends, or the
// longest wait has passed, whichever comes first. The connection owns it,
// so a client that leaves ends the wait.
class PlaylistWait : public PendingAnswer
{
    Q_OBJECT

public:
    static constexpr int PollMs = 250;
    // Three target durations, the bound that HLS sets for a server that
    // holds a playlist request until it has a newer playlist. A half-speed
    // transcode has its first ten-second segment after some 20 s. A player
    // that gives up on the request sooner (hls.js after 20 s) asks again at
    // once and gets the rest of the wait.
    static constexpr int DefaultMaxWaitMs = 30000;

    PlaylistWait(MoviesHandler *pMovies, const QString &sName, bool bFull, int iMaxWaitMs);

private:
    void poll();

    QPointer<MoviesHandler> m_pMovies;
    QString m_sName;
    bool m_bFull;
    int m_iMaxWaitMs;
    QElapsedTimer m_waited;
    QTimer m_timer;
};

#endif // PLAYLISTWAIT_H
