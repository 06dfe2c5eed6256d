#ifndef MASTERPLAYLIST_H
#define MASTERPLAYLIST_H

#include "library/moviefiles.h"
#include "library/subtitletracks.h"

#include <QList>
#include <QString>

// The texts of a web movie's master playlist ("master.m3u8": the movie's
// stream.m3u8 as its one variant, with a subtitle rendition per track) and
// of each subtitle track's playlist (one WebVTT segment for the whole
// movie).
class MasterPlaylist
{
public:
    // The variant's bandwidth when it is not known (a VLC movie).
    static constexpr int DefaultBandwidth = 2000000;

    // iBandwidth in bits per second; iWidth/iHeight 0 when unknown (no
    // RESOLUTION then).
    static QString text(const QList<SubtitleTracks::Track> &tracks, int iBandwidth, int iWidth, int iHeight);
    static QString subtitlePlaylist(int iTrack, double dDuration);
    // Writes master.m3u8 and every subtitle playlist into the folder, each
    // whole or not at all; false on failure.
    static bool write(const QString &sFolder, const QList<SubtitleTracks::Track> &tracks, int iBandwidth,
                      int iWidth, int iHeight, double dDuration);
};

#endif // MASTERPLAYLIST_H
