#ifndef PRESETS_H
#define PRESETS_H

#include <QList>
#include <QString>

// The named transcodes that the web player offers instead of chains: the
// server builds each chain, so that a page never sends one.
//
// Every chain makes segments that a browser's own HLS player takes: each
// segment begins with an IDR frame. x264 places one exactly every
// SegmentSeconds (keyint = min-keyint = fps x seconds) and no others
// (scenecut=0), and livehttp cuts at key frames only (use-key-frames), so a
// cut never falls on a frame that a decoder cannot start from. x264's "aud"
// is left out: with VLC's own access unit delimiters it gives empty access
// units, which Chromium's HLS player refuses as undecodable frames.
class Presets
{
public:
    struct Preset
    {
        QString sName;
        QString sLabel;
        int iWidth;
        int iVideoKbps;
        int iAudioKbps;
        QString sProfile;
        int iLevel;
    };

    static constexpr int FramesPerSecond = 25;
    static constexpr int SegmentSeconds = 2;

    static const QList<Preset> &all();
    // Null name when there is no preset of that name.
    static Preset find(const QString &sName);

    // The chain with "##dest##" for the movie folder, as a create command
    // carries it.
    static QString chain(const Preset &preset);
};

#endif // PRESETS_H
