#ifndef SEGMENTPLAN_H
#define SEGMENTPLAN_H

#include "library/hlsplaylist.h"
#include "library/moviefiles.h"

#include <QList>
#include <QString>

// The segments of a whole movie, fixed before any of them is made: their
// count and each one's length. A movie that is encoded has segments of one
// fixed length, each starting with a key frame; one whose streams are copied
// has segments that follow the input's key frames. The plan is stored in the
// movie folder as the whole movie's playlist (MovieFiles::WholePlaylist),
// which is also what the web player plays; segment i is the file
// MovieFiles::segment(i), counted from 0 here and from 1 in its name, as the
// phones' first segment is stream-001.ts.
class SegmentPlan
{
public:
    SegmentPlan() = default;

    // Segments of iSeconds each over dDuration; the last one is shorter.
    // An empty plan when the duration is not positive.
    static SegmentPlan fixed(double dDuration, int iSeconds);
    // Segments that start at key frames: a new segment starts at the first
    // key frame at least n x iTargetSeconds after the first one (n = 1, 2,
    // ...), as ffmpeg's HLS muxer cuts. keyFrames are the key frames' times
    // in seconds from the movie's start, ascending.
    static SegmentPlan fromKeyFrames(const QList<double> &keyFrames, double dDuration, int iTargetSeconds);

    bool isEmpty() const { return m_durations.isEmpty(); }
    int count() const { return int(m_durations.size()); }
    double duration(int i) const { return m_durations.value(i); }
    // When segment i starts, in seconds from the movie's start.
    double startOf(int i) const;
    double totalSeconds() const;

    // The segment that holds the time, in seconds from the movie's start;
    // the last one for a time past the end, -1 for an empty plan.
    int segmentAt(double dSeconds) const;
    // The longest segment rounded up to whole seconds, as the playlists'
    // target duration says it.
    int targetDuration() const;
    // "#EXTINF:<seconds with 3 decimals>,", a playlist's entry for segment i.
    QString entryLine(int i) const;

    // The playlist of the first iCount segments: version 3, the whole
    // plan's target duration, media sequence 0, VOD when bVod, one
    // "#EXTINF:<seconds>," and file name per segment, and the end tag when
    // it lists every segment. The phones' stream.m3u8 of a web movie is
    // playlist(made so far, false).
    HlsPlaylist playlist(int iCount, bool bVod) const;
    // The whole movie as a VOD playlist, playlist(count(), true).
    QString playlistText() const;
    // Reads a playlist that playlistText() wrote; an empty plan when the
    // text is not one.
    static SegmentPlan fromPlaylist(const QString &sText);

    // Writes (whole or not at all) and reads the whole movie's playlist of
    // a movie folder.
    bool write(const QString &sFolder) const;
    static SegmentPlan read(const QString &sFolder);

    bool operator==(const SegmentPlan &other) const { return m_durations == other.m_durations; }
    bool operator!=(const SegmentPlan &other) const { return !(*this == other); }

private:
    // Each duration in whole milliseconds, as the playlist keeps it, so that
    // a plan read back equals the one written.
    void append(double dSeconds);

    QList<double> m_durations;
};

#endif // SEGMENTPLAN_H
