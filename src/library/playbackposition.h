#ifndef PLAYBACKPOSITION_H
#define PLAYBACKPOSITION_H

#include "library/moviefiles.h"

#include <QString>

// Where the web player left a movie, kept in its folder: the position in
// seconds and whether the movie has been watched (played past
// WatchedShare of its duration). Written whole or not at all, so that a
// crash never leaves half a file; a missing or unreadable file reads as never
// played.
class PlaybackPosition
{
public:
    static constexpr double WatchedShare = 0.9;

    double dSeconds = 0;
    bool bWatched = false;
    // When it was last saved (the file's time), in milliseconds since the
    // epoch; 0 when never.
    qint64 iUpdatedMs = 0;

    static PlaybackPosition read(const QString &sFolder);
    bool write(const QString &sFolder) const;
};

#endif // PLAYBACKPOSITION_H
