#ifndef PLAYLISTWAIT_H
#define PLAYLISTWAIT_H

#include "http/boundedwait.h"

#include <QPointer>
#include <QString>

class MovieCatalogue;

// Holds the playlist answer for a transcode that has not listed any
// segment yet, such as one whose player starts right after create: an
// empty playlist makes players give up, and one that names an unfinished
// segment makes them skip it. The movie is looked at again every CheckMs;
// the answer comes once VLC lists a segment, the transcode ends, or the
// longest wait has passed, whichever comes first.
class PlaylistWait : public BoundedWait
{
    Q_OBJECT

public:
    // Three target durations, the bound that HLS sets for a server that
    // holds a playlist request until it has a newer playlist. A half-speed
    // transcode has its first ten-second segment after some 20 s. A player
    // that gives up on the request sooner (hls.js after 20 s) asks again at
    // once and gets the rest of the wait.
    static constexpr int DefaultMaxWaitMs = 30000;

    PlaylistWait(MovieCatalogue *pMovies, const QString &sName, bool bFull, int iMaxWaitMs,
                 const Clock *pClock = Clock::system());

private:
    bool waits() const;
    HttpAnswer playlist() const;

    QPointer<MovieCatalogue> m_pMovies;
    QString m_sName;
    bool m_bFull;
};

#endif // PLAYLISTWAIT_H
