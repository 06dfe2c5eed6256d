#ifndef FRAMEGRABBER_H
#define FRAMEGRABBER_H

#include <QImage>
#include <QList>
#include <QString>

#include <functional>

// Decodes single frames of a video file with libavcodec and scales them
// with libswscale, within a time limit. A frame "at" a time is the first
// frame decoded after seeking to the key frame at or before that time, so
// no frame costs more than the decode of one key frame's group, and a long
// file is never read through.
class FrameGrabber
{
public:
    static constexpr int TimeoutMs = 5000;

    // What a run cost: how many packets of the video it read and how many
    // frames it decoded, how many seeks it made, and whether it stopped at
    // the time limit.
    struct Stats
    {
        int iPackets = 0;
        int iDecoded = 0;
        int iSeeks = 0;
        bool bExpired = false;
        // goOn said no before every frame was had.
        bool bCancelled = false;
    };
    // Asked before each frame of a run; false ends the run (the rest null).
    using GoOn = std::function<bool()>;

    // The frame at about dSeconds, scaled to iMaxWidth at most (keeping the
    // picture's aspect, never enlarged); a null image when the file is not a
    // regular file, has no video, or cannot be decoded in time.
    static QImage frameAt(const QString &sPath, double dSeconds, int iMaxWidth, int iTimeoutMs = TimeoutMs);
    // The frame at dShare (0 to 1) of the file's duration, from one opening
    // (the start when the file does not say how long it is).
    static QImage frameAtShare(const QString &sPath, double dShare, int iMaxWidth, int iTimeoutMs = TimeoutMs);
    // The frames at each of the times, in order, from one opening of the
    // file; a null image where one could not be had. Stops (the rest null)
    // once iTimeoutMs has passed, or once goOn says no.
    static QList<QImage> framesAt(const QString &sPath, const QList<double> &times, int iMaxWidth,
                                  int iTimeoutMs, Stats *pStats = nullptr, const GoOn &goOn = {});
};

#endif // FRAMEGRABBER_H
