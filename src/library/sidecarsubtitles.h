#ifndef SIDECARSUBTITLES_H
#define SIDECARSUBTITLES_H

#include <QList>
#include <QString>

// The subtitle files that sit beside a video and share its base name:
// "film.srt", "film.vtt", "film.ass", with an optional language part
// ("film.de.srt").
class SidecarSubtitles
{
public:
    struct Sidecar
    {
        // Absolute path of the subtitle file.
        QString sPath;
        // The language part of the name ("de"), or empty.
        QString sLanguage;
        // The format by its ending, lower case: "srt", "vtt", "ass" or "ssa".
        QString sFormat;
    };

    // The regular files beside sVideoPath that are its subtitles, in name
    // order; empty when there are none or the folder cannot be read.
    // A link is taken only when it stays beside the video; a FIFO, a
    // device or a folder never is.
    static QList<Sidecar> find(const QString &sVideoPath);
    // Whether a name's part is a plausible language: "de", "fre",
    // "pt-BR", "zh-Hans", with a known ISO 639 code.
    static bool isLanguageTag(const QString &sTag);
};

#endif // SIDECARSUBTITLES_H
