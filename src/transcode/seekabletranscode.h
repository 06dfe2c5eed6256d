#ifndef SEEKABLETRANSCODE_H
#define SEEKABLETRANSCODE_H

#include "library/segmentplan.h"

#include <QObject>
#include <QString>

// One movie made for the web player, whose segments can be asked for in any
// order. Its plan (SegmentPlan) is fixed first, so the whole movie can be
// played from the start; ffmpeg then makes the segments, each under its
// final name only once it is whole. A segment that is asked for and is far
// from where the encoder is moves the encoder there; nothing made is ever
// made again, and the encoder goes on with the first missing segment until
// every segment exists once. The folder's stream.m3u8 lists the segments
// made from the first on, for the phones, and is ended once all exist.
class SeekableTranscode : public QObject
{
    Q_OBJECT

public:
    // A segment this close ahead of the encoder is waited for rather than
    // moved to.
    static constexpr int NearSegments = 3;

    using QObject::QObject;

    QString folder() const { return m_sFolder; }
    bool isPlanned() const { return !m_plan.isEmpty(); }
    // Empty until planned.
    const SegmentPlan &plan() const { return m_plan; }
    // Whether segment i exists under its final name.
    bool hasSegment(int i) const;
    // A client wants segment i: nothing happens when it exists or the
    // encoder is about to make it; otherwise the encoder moves to it.
    void want(int i);

Q_SIGNALS:
    void planned();
    void segmentReady(int i);
    // No further segment will come: every one exists, or the transcode
    // failed or was stopped.
    void ended();

protected:
    QString m_sFolder;
    SegmentPlan m_plan;
};

#endif // SEEKABLETRANSCODE_H
