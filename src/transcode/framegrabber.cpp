/*
 * Answers with null images: one for a single time, and for a list as many as there are times, so
 * that results and times share their indexes.
 */
#include "transcode/framegrabber.h"

QImage FrameGrabber::frameAt(const QString &sPath, double dSeconds, int iMaxWidth, int iTimeoutMs)
{
    Q_UNUSED(sPath)
    Q_UNUSED(dSeconds)
    Q_UNUSED(iMaxWidth)
    Q_UNUSED(iTimeoutMs)
    return QImage();
}

QList<QImage> FrameGrabber::framesAt(const QString &sPath, const QList<double> &times, int iMaxWidth,
                                     int iTimeoutMs)
{
    Q_UNUSED(sPath)
    Q_UNUSED(iMaxWidth)
    Q_UNUSED(iTimeoutMs)
    return QList<QImage>(times.size());
}
