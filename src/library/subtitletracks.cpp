#include "library/subtitletracks.h"

QString SubtitleTracks::webVttName(int i)
{
    return i < 0 ? QString() : QStringLiteral("subs-%1.vtt").arg(i);
}

QString SubtitleTracks::playlistName(int i)
{
    return i < 0 ? QString() : QStringLiteral("subs-%1.m3u8").arg(i);
}

int SubtitleTracks::trackIndex(const QString &sName)
{
    Q_UNUSED(sName)
    return -1;
}

QList<SubtitleTracks::Track> SubtitleTracks::read(const QString &sFolder)
{
    Q_UNUSED(sFolder)
    return {};
}

bool SubtitleTracks::write(const QString &sFolder, const QList<Track> &tracks)
{
    Q_UNUSED(sFolder)
    Q_UNUSED(tracks)
    return false;
}
