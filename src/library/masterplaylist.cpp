#include "library/masterplaylist.h"

#include <QSaveFile>

#include <cmath>

namespace {

bool saveText(const QString &sPath, const QString &sText)
{
    const QByteArray data = sText.toUtf8();
    QSaveFile file(sPath);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

QLatin1String yesNo(bool b)
{
    return b ? QLatin1String("YES") : QLatin1String("NO");
}

} // namespace

QString MasterPlaylist::text(const QList<SubtitleTracks::Track> &tracks, int iBandwidth, int iWidth, int iHeight)
{
    QString sText = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n");
    // A group has at most one default rendition.
    bool bDefaultTaken = false;
    for (int i = 0; i < tracks.size(); ++i) {
        const SubtitleTracks::Track &track = tracks.at(i);
        const bool bDefault = track.bDefault && !bDefaultTaken;
        bDefaultTaken = bDefaultTaken || bDefault;
        QString sName = SubtitleTracks::cleanName(track.sName);
        if (sName.isEmpty())
            sName = QStringLiteral("Track %1").arg(i + 1);
        const QString sLanguage = SubtitleTracks::cleanLanguage(track.sLanguage);
        sText += QStringLiteral("#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"%1\"").arg(sName);
        if (!sLanguage.isEmpty())
            sText += QStringLiteral(",LANGUAGE=\"%1\"").arg(sLanguage);
        sText += QStringLiteral(",DEFAULT=%1,AUTOSELECT=YES,FORCED=%2,URI=\"%3\"\n")
                     .arg(yesNo(bDefault), yesNo(track.bForced), SubtitleTracks::playlistName(i));
    }
    sText += QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=%1").arg(qMax(1, iBandwidth));
    if (iWidth > 0 && iHeight > 0)
        sText += QStringLiteral(",RESOLUTION=%1x%2").arg(iWidth).arg(iHeight);
    if (!tracks.isEmpty())
        sText += QStringLiteral(",SUBTITLES=\"subs\"");
    sText += QStringLiteral("\nstream.m3u8\n");
    return sText;
}

QString MasterPlaylist::subtitlePlaylist(int iTrack, double dDuration)
{
    const double dSeconds = dDuration > 0 ? dDuration : 0;
    return QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:%1\n#EXT-X-MEDIA-SEQUENCE:0\n"
                          "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:%2,\n%3\n#EXT-X-ENDLIST\n")
        .arg(qMax(1, int(std::ceil(dSeconds))))
        .arg(QString::number(dSeconds, 'f', 3), SubtitleTracks::webVttName(iTrack));
}

bool MasterPlaylist::write(const QString &sFolder, const QList<SubtitleTracks::Track> &tracks, int iBandwidth,
                           int iWidth, int iHeight, double dDuration)
{
    for (int i = 0; i < tracks.size(); ++i) {
        if (!saveText(sFolder + QLatin1Char('/') + SubtitleTracks::playlistName(i), subtitlePlaylist(i, dDuration)))
            return false;
    }
    // The master last: a player that finds it finds every playlist it names.
    return saveText(sFolder + File, text(tracks, iBandwidth, iWidth, iHeight));
}
