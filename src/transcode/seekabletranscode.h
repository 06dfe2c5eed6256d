#ifndef SEEKABLETRANSCODE_H
#define SEEKABLETRANSCODE_H

#include "library/segmentplan.h"
#include "media/mediaprobe.h"
#include "transcode/presets.h"
#include "transcode/segmentencoder.h"
#include "transcode/segmentscheduler.h"
#include "transcode/transcode.h"
#include "transcode/transcodesettings.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ConfinedProcess;
class PicturesService;
class QFutureWatcherBase;
class QTimer;
class SubtitleJobs;

// One movie made for the web player, whose segments can be asked for in any
// order. Its plan (SegmentPlan) is fixed first, so the whole movie can be
// played from the start; ffmpeg then makes the segments, each under its
// final name only once it is whole. A segment that is asked for and is far
// from where the encoder is moves the encoder there; nothing made is ever
// made again, and the encoder goes on with the first missing segment until
// every segment exists once. The folder's stream.m3u8 lists the segments
// made from the first on, for the phones, and is ended once all exist.
// Where the encoder goes is the SegmentScheduler's to say; this object runs
// the encoder, looks for its segments and writes the folder's files.
//
// The plan is made off the event loop as soon as makePlan() is called (the
// input is probed; a copy reads the input's key frames), and written as the
// folder's whole.m3u8 and duration.txt. ffmpeg runs only once start() has
// been called (the transcode has its slot). A run learns of new segments by
// looking for the next file it is to make, every PollMs while it runs.
//
// At planning the folder also gets master.m3u8 (stream.m3u8 as its variant,
// with a subtitle rendition per text track: the input's own, then the
// sidecar files beside it), subtitles.json and each track's one-segment
// playlist. Once the transcode runs, a separate ffmpeg makes each track's
// WebVTT file once, beside the encoder and never delaying it
// (SubtitleJobs); subtitlesReady() follows whether or not it
// succeeded. The poster and the seek bar's thumbnails are made off the
// event loop after planning, by the PicturesService handed in.
// ended() comes once no process of the transcode runs any more: a
// transcode whose segments are all made waits for its subtitle runs.
//
// A run that fails (an exit that the transcode did not cause) records
// failed.txt with the reason, as a failed VLC transcode does, and ends the
// transcode. The object deletes itself once ended() has been sent.
class SeekableTranscode : public Transcode
{
    Q_OBJECT

public:
    // A segment this close ahead of the encoder is waited for rather than
    // moved to.
    static constexpr int NearSegments = SegmentScheduler::NearSegments;
    // How often a running encoder's next segment is looked for.
    static constexpr int PollMs = 200;
    // The limit for reading an input's key frames (a copy's plan).
    static constexpr int KeyFramesTimeoutMs = 30000;
    // How often in a row an encoder ended by a signal from outside is
    // started again without having made a segment.
    static constexpr int MaxCrashes = 3;
    // Why a transcode whose input went away or changed under it ended.
    static inline const QString InputRemovedReason = QStringLiteral("The input file was removed");
    static inline const QString InputChangedReason = QStringLiteral("The input file changed during the transcode");
    // Why a movie taken up again does not go on: its input is not the one
    // its segments were made from.
    static inline const QString InputReplacedReason =
        QStringLiteral("The input file is not the one the movie was started from");

    // Only a sender of the signals, that makes nothing.
    explicit SeekableTranscode(QObject *parent = nullptr);
    // pPictures: where the movie's pictures are made; none when null.
    SeekableTranscode(const QString &sFile, const QString &sFolder, const Presets::Preset &preset,
                      const TranscodeSettings &settings, PicturesService *pPictures, QObject *parent = nullptr);
    ~SeekableTranscode() override;

    // The input's streams the movie is made of, before makePlan(): the
    // audio stream (its index in the file; -1 for the one the file marks as
    // default) and a picture subtitle stream drawn into the picture (-1 for
    // none; an encode even for Original). A stream the file does not have as
    // that kind fails the transcode at planning.
    void chooseStreams(int iAudio, int iBurnSubtitle);
    int audioStream() const { return m_iAudio; }
    int burnSubtitle() const { return m_iBurnSubtitle; }

    QString file() const { return m_sFile; }
    bool isPlanned() const { return !m_plan.isEmpty(); }
    // Empty until planned.
    const SegmentPlan &plan() const { return m_plan; }
    // Whether segment i exists under its final name.
    bool hasSegment(int i) const;
    // A client wants segment i: nothing happens when it exists or the
    // encoder is about to make it; otherwise the encoder moves to it.
    void want(int i);

    // The failure that a retry makes good: shown with the movie until it
    // is made (a null string for a movie that has not failed).
    void setShownFailure(const QString &sFailure) { m_sShownFailure = sFailure; }
    QString shownFailure() const { return m_sShownFailure; }

    // Whether the streams are copied (known once planned).
    bool copies() const { return m_scheduler.copies(); }
    // Probes the input and fixes the plan, off the event loop; once.
    void makePlan();
    // The transcode may run: ffmpeg starts once the plan is made.
    bool start() override;
    bool isStarted() const override { return m_phase != Phase::Waiting; }
    bool hasEnded() const override { return m_phase == Phase::Ended; }
    // Ends the transcode and returns at once; ended() follows once ffmpeg
    // has gone. A non-empty reason is recorded as the failure.
    void stop(const QString &sReason) override;
    void endWithService(const QString &sReason) override;
    QList<ConfinedProcess *> processes() const override;
    // Whether the subtitle tracks' WebVTT files are made (or their making
    // is over, made or not); subtitlesReady() is sent when it ends.
    bool subtitlesDone() const;
    // The running ffmpeg, if any (for ConfinedProcess::endAll).
    ConfinedProcess *encoder() const;
    // The running subtitle run's ffmpeg, if any (for ConfinedProcess::endAll).
    ConfinedProcess *subtitleRun() const;

Q_SIGNALS:
    void planned();
    void segmentReady(int i);
    void subtitlesReady();
    // ended(): no further segment will come: every one exists, or the
    // transcode failed or was stopped.

protected:
    SegmentPlan m_plan;

private:
    // Where the transcode stands.
    enum class Phase {
        // Made, and planned or being planned, without its slot.
        Waiting,
        // It has its slot: runs start once the plan is made.
        Running,
        // Stopped, or a run failed: the current run is being ended
        // (m_sEndReason says why).
        Stopping,
        // Every segment is made: the subtitle runs finish their files.
        Completing,
        // Stopped or failed: the subtitle runs are ended.
        Closing,
        // ended() has been sent.
        Ended,
    };

    struct Planned;
    void planMade(const Planned &result);
    // Does what the scheduler says: starts a run, moves the encoder, or
    // ends the transcode.
    void follow(const SegmentScheduler::Step &step);
    void startRun(int iFirst);
    // Ends the current run; the next one starts at i once it has gone.
    void moveTo(int i);
    void poll();
    void runDone(int iExitCode, bool bKilled);
    void encoderGone();
    void writeStreamPlaylist();
    void removeLeftovers() const;
    // Why the input cannot be read as it was planned (gone, or changed
    // since); empty when it can.
    QString inputProblem() const;
    void finish(const QString &sReason);
    void startSubtitles();
    void subtitlesOver();
    void startPictures(double dDuration);
    // A run's job without its segments.
    SegmentEncoder::Job encoderJob() const;

    QString m_sFile;
    Presets::Preset m_preset{};
    TranscodeSettings m_settings;
    Phase m_phase = Phase::Waiting;
    // The plan being made, off the event loop.
    QFutureWatcherBase *m_pPlanning = nullptr;
    int m_iInputWidth = 0;
    int m_iInputHeight = 0;
    // How the input's picture is shown and where the movie's time 0 lies
    // in it, for the encoder.
    MediaProbe::Picture m_picture;
    // Which segments exist, as the transcode knows them, and where the
    // encoder goes.
    SegmentScheduler m_scheduler;
    // How many segments from the first stream.m3u8 lists.
    int m_iListed = -1;
    QPointer<SegmentEncoder> m_pEncoder;
    // Why the transcode ends (recorded in failed.txt when not empty).
    QString m_sEndReason;
    QTimer *m_pPollTimer = nullptr;
    int m_iAudio = -1;
    int m_iBurnSubtitle = -1;
    // The input as it was planned: a change under a running transcode ends it.
    qint64 m_iInputBytes = -1;
    QDateTime m_inputModified;
    // Encoders ended by a signal from outside in a row without making a
    // segment, and how many were made when the current run started.
    int m_iCrashes = 0;
    int m_iMadeAtRunStart = 0;
    QString m_sShownFailure;
    SubtitleJobs *m_pSubtitles = nullptr;
    PicturesService *m_pPictures = nullptr;
};

#endif // SEEKABLETRANSCODE_H
