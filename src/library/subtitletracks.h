#ifndef SUBTITLETRACKS_H
#define SUBTITLETRACKS_H

#include "library/moviefiles.h"

#include <QList>
#include <QString>

// The subtitle tracks of a web movie, as its folder's "subtitles.json" lists
// them: one WebVTT file for the whole movie per track ("subs-0.vtt", ...),
// with its own one-segment playlist ("subs-0.m3u8"), both named by the
// track's place in the list.
class SubtitleTracks
{
public:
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
        // Where the cues come from, for the run that makes the WebVTT file
        // (not stored): the stream's index in the input, or the sidecar's
        // path.
        int iStream = -1;
        QString sFile;
    };

    // The most tracks a list holds, and the longest subtitles.json read.
    static constexpr int MaxTracks = 64;
    static constexpr qsizetype MaxListBytes = 64 * 1024;
    static inline const QString EmbeddedSource = QStringLiteral("embedded");
    static inline const QString SidecarSource = QStringLiteral("sidecar");

    // The track index in a "subs-N.vtt" / "subs-N.m3u8" name (MovieFiles'
    // names of track N); -1 when the name is not one of those or names a
    // track past MaxTracks.
    static int trackIndex(const QString &sName);

    // The folder's list; empty when it has none or it cannot be read, or
    // when the file is not a list that write() could have made (not a
    // regular file, too large, not a JSON array of objects). Names lose
    // control characters and double quotes, a language that is not a
    // short BCP 47 tag is dropped.
    static QList<Track> read(const QString &sFolder);
    // Writes the folder's list, whole or not at all: a JSON array of
    // {"language","name","source","default","forced"}; false on failure.
    static bool write(const QString &sFolder, const QList<Track> &tracks);

    // A text fit for a quoted playlist attribute or a menu: no control
    // characters, no double quotes, at most MaxNameLength characters.
    static constexpr int MaxNameLength = 200;
    static QString cleanName(const QString &sName);
    // A short BCP 47 language tag ("en", "pt-BR"), or empty when the text is
    // not one.
    static QString cleanLanguage(const QString &sLanguage);
    // A file's language tag (ISO 639-2 "eng", "fre", or already "de",
    // "pt-BR") as HLS wants it, BCP 47 with the two-letter code where one
    // exists ("en", "fr", "pt-BR"); empty when it names no known language
    // ("und", "xx").
    static QString bcp47Language(const QString &sTag);
    // The language's name in English ("French"); empty when unknown.
    static QString languageName(const QString &sTag);
};

#endif // SUBTITLETRACKS_H
