/*
 * Keeps the fixed table of presets, looks one up by exact name, and turns a preset's numbers into
 * a VLC output chain.
 */
#include "transcode/presets.h"

const QList<Presets::Preset> &Presets::all()
{
    // Values are positional, in the struct's field order; a row that leaves out the last one gets
    // bOriginal = false.
    static const QList<Preset> presets = {
        {QStringLiteral("phone"), QStringLiteral("Phone (320 px)"), 320, 600, 96, QStringLiteral("baseline"), 30},
        {QStringLiteral("480p"), QStringLiteral("480p"), 854, 1200, 128, QStringLiteral("main"), 31},
        {QStringLiteral("720p"), QStringLiteral("720p"), 1280, 2500, 160, QStringLiteral("main"), 31},
        {QStringLiteral("original"), QStringLiteral("Original"), 1920, 5000, 192, QStringLiteral("high"), 40, true},
    };
    return presets;
}

Presets::Preset Presets::find(const QString &sName)
{
    for (const Preset &preset : all()) {
        // Case counts: "720P" finds nothing and falls through to the empty preset.
        if (preset.sName == sName)
            return preset;
    }
    return Preset{};
}

// Each arg() fills the lowest marker left, so their order must follow the numbers; one call fills
// both %6. bOriginal is not read: "original" becomes a 1920-wide encode.
QString Presets::chain(const Preset &preset)
{
    // 25 x 2 = 50 frames, matching seglen=2.
    const int iKeyInterval = FramesPerSecond * SegmentSeconds;
    return QStringLiteral(":sout=#transcode{width=%1,fps=%2,vcodec=h264,vb=%3,"
                          "venc=x264{profile=%4,level=%5,keyint=%6,min-keyint=%6,scenecut=0,bframes=0,ref=1,nocabac},"
                          "acodec=mp4a,ab=%7,samplerate=44100,channels=2,deinterlace,audio-sync}"
                          ":std{access=livehttp{seglen=%8,delsegs=false,numsegs=0,index=\"##dest##/stream.m3u8\","
                          "index-url=stream-###.ts},mux=ts{use-key-frames},dst=\"##dest##/stream-###.ts\"}")
        .arg(preset.iWidth)
        .arg(FramesPerSecond)
        .arg(preset.iVideoKbps)
        .arg(preset.sProfile)
        .arg(preset.iLevel)
        .arg(iKeyInterval)
        .arg(preset.iAudioKbps)
        .arg(SegmentSeconds);
}
