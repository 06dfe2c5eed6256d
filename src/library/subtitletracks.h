#ifndef SUBTITLETRACKS_H
#define SUBTITLETRACKS_H

#include <QList>
#include <QString>

// The subtitle tracks of a web movie, as its folder's "subtitles.json" lists
// them: one WebVTT file for the whole movie per track ("subs-0.vtt", ...),
// with its own one-segment playlist ("subs-0.m3u8"), both named by the
// track's place in the list.
class SubtitleTracks
{
public:
    static inline const QString ListFile = QStringLiteral("/subtitles.json");

    struct Track
    {
        // BCP 47 language ("en", "fr"), or empty when unknown.
        QString sLanguage;
        // What the player's menu shows ("English", "French (clip.fr.srt)").
        QString sName;
        // "embedded" or "sidecar".
        QString sSource;
        bool bDefault = false;
        bool bForced = false;
    };

    // "subs-N.vtt" and "subs-N.m3u8" of track i; empty for i < 0.
    static QString webVttName(int i);
    static QString playlistName(int i);
    // The track index in a "subs-N.vtt" / "subs-N.m3u8" name; -1 when the
    // name is not one of those.
    static int trackIndex(const QString &sName);

    // The folder's list; empty when it has none or it cannot be read.
    static QList<Track> read(const QString &sFolder);
    // Writes the folder's list (QSaveFile); false on failure.
    static bool write(const QString &sFolder, const QList<Track> &tracks);
};

#endif // SUBTITLETRACKS_H
