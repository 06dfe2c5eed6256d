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
        // The format by its ending: "srt", "vtt" or "ass".
        QString sFormat;
    };

    // The regular files beside sVideoPath that are its subtitles, in name
    // order; empty when there are none or the folder cannot be read.
    static QList<Sidecar> find(const QString &sVideoPath);
};

#endif // SIDECARSUBTITLES_H
