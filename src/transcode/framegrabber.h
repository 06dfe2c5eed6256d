#ifndef FRAMEGRABBER_H
#define FRAMEGRABBER_H

#include <QImage>
#include <QList>
#include <QString>

// Decodes single frames of a video file with libavcodec and scales them
// with libswscale, within a time limit. A frame "at" a time is the first
// frame decoded after seeking to the key frame at or before that time, so
// no frame costs more than the decode of one key frame's group, and a long
// file is never read through.
class FrameGrabber
{
public:
    static constexpr int TimeoutMs = 5000;

    // The frame at about dSeconds, scaled to iMaxWidth at most (keeping the
    // picture's aspect, never enlarged); a null image when the file is not a
    // regular file, has no video, or cannot be decoded in time.
    static QImage frameAt(const QString &sPath, double dSeconds, int iMaxWidth, int iTimeoutMs = TimeoutMs);
    // The frames at each of the times, in order, from one opening of the
    // file; a null image where one could not be had. Stops (the rest null)
    // once iTimeoutMs has passed.
    static QList<QImage> framesAt(const QString &sPath, const QList<double> &times, int iMaxWidth,
                                  int iTimeoutMs);
};

#endif // FRAMEGRABBER_H
