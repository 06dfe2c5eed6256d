#ifndef MOVIESTATE_H
#define MOVIESTATE_H

#include "library/subtitletracks.h"

#include <QList>
#include <QPair>
#include <QString>

class TranscodeQueue;
class Movie;

// Where one movie stands, for the web API and the dialog: its state word,
// how far its transcode has come, its length and segment count, the parts
// of it that exist, and why it failed.
//
// A movie made for the web player (its folder holds the whole movie's
// plan, or a seekable transcode makes it) is made in any order: its
// segments are the segment files that exist, and its progress is the
// seconds they hold over the duration. A movie made by VLC is made from the
// start on: what its playlist lists.
class MovieState
{
public:
    enum class State { Queued, Transcoding, Complete, Failed };
    // A stretch of the movie, start and end in seconds.
    using Range = QPair<double, double>;

    // pCreator may be null (no transcodes known: nothing is queued).
    MovieState(const Movie &movie, const TranscodeQueue *pCreator);

    State state() const { return m_state; }
    // "queued", "transcoding", "complete" or "failed".
    QString stateName() const;
    // 0 to 1; 1 for a complete movie.
    double progress() const { return m_dProgress; }
    // Seconds; 0 when not known.
    double duration() const { return m_dDuration; }
    int segments() const { return m_iSegments; }
    // Null unless the transcode failed.
    QString failure() const { return m_sFailure; }

    // Whether the movie is made for the web player, in any order.
    bool isSeekable() const { return m_bSeekable; }
    // The stretches that exist, in order, touching ones merged.
    const QList<Range> &made() const { return m_made; }
    // Whether the movie's streams are copied from the input (Original that
    // needs no encoding): its segments follow the input's key frames and
    // are longer than an encoded movie's.
    bool copies() const { return m_bCopies; }

    // A web movie's subtitle tracks (its folder's subtitles.json).
    const QList<SubtitleTracks::Track> &subtitles() const { return m_subtitles; }
    // Whether a web movie's folder holds the seek bar's thumbnails
    // (thumbs.vtt, a regular file).
    bool hasThumbnails() const { return m_bThumbnails; }
    // The audio stream chosen at a web movie's create (its index in the
    // input, params.txt "audio"); -1 when none was chosen.
    int audio() const { return m_iAudio; }
    // A web movie's preset and input file (params.txt); null for a phone's.
    QString preset() const { return m_sPreset; }
    QString file() const { return m_sFile; }
    // A queued movie's place in the queue: 1 for the next to start; 0 when
    // it is not queued.
    int queuePlace() const { return m_iQueuePlace; }

private:
    void readSeekable(const QString &sFolder, const TranscodeQueue *pCreator);

    State m_state;
    double m_dProgress;
    double m_dDuration;
    int m_iSegments;
    QString m_sFailure;
    bool m_bSeekable = false;
    bool m_bCopies = false;
    QList<Range> m_made;
    QList<SubtitleTracks::Track> m_subtitles;
    bool m_bThumbnails = false;
    int m_iAudio = -1;
    QString m_sPreset;
    QString m_sFile;
    int m_iQueuePlace = 0;
};

#endif // MOVIESTATE_H
