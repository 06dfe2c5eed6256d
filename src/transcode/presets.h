#ifndef PRESETS_H
#define PRESETS_H

#include <QList>
#include <QString>

// The named transcodes that the web player offers instead of chains: the
// server builds each one, so that a page never sends a chain. The web
// player's movies are made by ffmpeg (SegmentEncoder) in SegmentSeconds
// segments; "original" keeps the input's size (at most MaxOriginalHeight
// lines) and copies the streams where a browser plays them as they are
// (MediaProbe::canCopy), in CopySegmentSeconds segments cut at the input's
// key frames.
//
// The chains below are what a VLC transcode of a preset is given.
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
        // The input's size instead of iWidth, and a copy where it can be.
        bool bOriginal = false;
    };

    static constexpr int FramesPerSecond = 25;
    static constexpr int SegmentSeconds = 2;
    static constexpr int CopySegmentSeconds = 4;
    static constexpr int MaxOriginalHeight = 1080;

    static const QList<Preset> &all();
    // Null name when there is no preset of that name.
    static Preset find(const QString &sName);

    // The chain with "##dest##" for the movie folder, as a create command
    // carries it.
    static QString chain(const Preset &preset);
};

#endif // PRESETS_H
