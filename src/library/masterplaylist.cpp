/*
 * Builds the playlists that offer a movie together with its subtitle tracks. text() makes the
 * master, with one rendition per track and a single variant for the movie; subtitlePlaylist()
 * makes the list with one segment that a rendition points to. write() puts them all into the
 * movie's folder. A track's index in the list ties these together, so it must mean the same track
 * in each call.
 */
#include "library/masterplaylist.h"

#include "core/wholefile.h"
#include "library/hlsplaylist.h"
#include "library/moviefiles.h"

#include <cmath>

QString MasterPlaylist::text(const QList<SubtitleTracks::Track> &tracks, int iBandwidth, int iWidth, int iHeight)
{
    const QString sGroup = QStringLiteral("subs");
    HlsPlaylist master;
    master.iVersion = 3;
    // A group has at most one default rendition.
    bool bDefaultTaken = false;
    for (int i = 0; i < tracks.size(); ++i) {
        const SubtitleTracks::Track &track = tracks.at(i);
        HlsPlaylist::Rendition rendition;
        rendition.sGroup = sGroup;
        rendition.sName = SubtitleTracks::cleanName(track.sName);
        // A name with nothing left after cleaning is replaced by its place counted from 1: index 0
        // becomes "Track 1".
        if (rendition.sName.isEmpty())
            rendition.sName = QStringLiteral("Track %1").arg(i + 1);
        rendition.sLanguage = SubtitleTracks::cleanLanguage(track.sLanguage);
        // The first track marked as default wins; a later one is listed as not default.
        rendition.bDefault = track.bDefault && !bDefaultTaken;
        bDefaultTaken = bDefaultTaken || rendition.bDefault;
        rendition.bForced = track.bForced;
        rendition.sUri = MovieFiles::subtitlePlaylist(i);
        master.renditions.append(rendition);
    }
    HlsPlaylist::Variant variant;
    variant.iBandwidth = qMax(1, iBandwidth);
    variant.iWidth = iWidth;
    variant.iHeight = iHeight;
    // The variant names the group only when there is a rendition in it.
    if (!tracks.isEmpty())
        variant.sSubtitles = sGroup;
    variant.sUri = MovieFiles::Playlist;
    master.variants.append(variant);
    return master.text();
}

QString MasterPlaylist::subtitlePlaylist(int iTrack, double dDuration)
{
    const double dSeconds = dDuration > 0 ? dDuration : 0;
    // Rounded up, so that the target is never shorter than the one segment: 61.2 seconds give 62.
    // An unknown duration counts as 0 and gives 1.
    HlsPlaylist playlist = HlsPlaylist::media(qMax(1, int(std::ceil(dSeconds))), true);
    playlist.segments.append({dSeconds, MovieFiles::subtitleTrack(iTrack)});
    playlist.bEnded = true;
    return playlist.text();
}

bool MasterPlaylist::write(const QString &sFolder, const QList<SubtitleTracks::Track> &tracks, int iBandwidth,
                           int iWidth, int iHeight, double dDuration)
{
    // The first failure ends the work before the master is written; subtitle playlists written
    // until then stay.
    for (int i = 0; i < tracks.size(); ++i) {
        if (!WholeFile::write(MovieFiles::path(sFolder, MovieFiles::subtitlePlaylist(i)),
                              subtitlePlaylist(i, dDuration).toUtf8()))
            return false;
    }
    // The master last: a player that finds it finds every playlist it names.
    return WholeFile::write(MovieFiles::path(sFolder, MovieFiles::Master),
                            text(tracks, iBandwidth, iWidth, iHeight).toUtf8());
}
