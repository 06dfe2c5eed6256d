#include "library/masterplaylist.h"

QString MasterPlaylist::text(const QList<SubtitleTracks::Track> &tracks, int iBandwidth, int iWidth, int iHeight)
{
    Q_UNUSED(tracks)
    Q_UNUSED(iBandwidth)
    Q_UNUSED(iWidth)
    Q_UNUSED(iHeight)
    return QString();
}

QString MasterPlaylist::subtitlePlaylist(int iTrack, double dDuration)
{
    Q_UNUSED(iTrack)
    Q_UNUSED(dDuration)
    return QString();
}

bool MasterPlaylist::write(const QString &sFolder, const QList<SubtitleTracks::Track> &tracks, int iBandwidth,
                           int iWidth, int iHeight, double dDuration)
{
    Q_UNUSED(sFolder)
    Q_UNUSED(tracks)
    Q_UNUSED(iBandwidth)
    Q_UNUSED(iWidth)
    Q_UNUSED(iHeight)
    Q_UNUSED(dDuration)
    return false;
}
