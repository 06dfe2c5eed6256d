#ifndef SEEKABLETRANSCODE_H
#define SEEKABLETRANSCODE_H

#include "library/segmentplan.h"
#include "transcode/presets.h"
#include "transcode/segmentencoder.h"
#include "transcode/subtitleextractor.h"
#include "transcode/transcodesettings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class ConfinedProcess;
class QTimer;

// One movie made for the web player, whose segments can be asked for in any
// order. Its plan (SegmentPlan) is fixed first, so the whole movie can be
// played from the start; ffmpeg then makes the segments, each under its
// final name only once it is whole. A segment that is asked for and is far
// from where the encoder is moves the encoder there; nothing made is ever
// made again, and the encoder goes on with the first missing segment until
// every segment exists once. The folder's stream.m3u8 lists the segments
// made from the first on, for the phones, and is ended once all exist.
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
// (SubtitleExtractor); subtitlesReady() follows whether or not it
// succeeded. The poster and the seek bar's thumbnails are made off the
// event loop after planning (MoviePictures), on a pool of their own.
// ended() comes once no process of the transcode runs any more: a
// transcode whose segments are all made waits for its subtitle runs.
//
// A run that fails (an exit that the transcode did not cause) records
// failed.txt with the reason, as a failed VLC transcode does, and ends the
// transcode. The object deletes itself once ended() has been sent.
class SeekableTranscode : public QObject
{
    Q_OBJECT

public:
    // A segment this close ahead of the encoder is waited for rather than
    // moved to.
    static constexpr int NearSegments = 3;
    // How often a running encoder's next segment is looked for.
    static constexpr int PollMs = 200;
    // The limit for reading an input's key frames (a copy's plan).
    static constexpr int KeyFramesTimeoutMs = 30000;

    using QObject::QObject;
    SeekableTranscode(const QString &sFile, const QString &sFolder, const Presets::Preset &preset,
                      const TranscodeSettings &settings, QObject *parent = nullptr);
    ~SeekableTranscode() override;

    // The input's streams the movie is made of, before makePlan(): the
    // audio stream (its index in the file; -1 for the one the file marks as
    // default) and a picture subtitle stream drawn into the picture (-1 for
    // none; an encode even for Original). A stream the file does not have as
    // that kind fails the transcode at planning.
    void chooseStreams(int iAudio, int iBurnSubtitle);
    int audioStream() const { return m_iAudio; }
    int burnSubtitle() const { return m_iBurnSubtitle; }

    QString folder() const { return m_sFolder; }
    QString file() const { return m_sFile; }
    bool isPlanned() const { return !m_plan.isEmpty(); }
    // Empty until planned.
    const SegmentPlan &plan() const { return m_plan; }
    // Whether segment i exists under its final name.
    bool hasSegment(int i) const;
    // A client wants segment i: nothing happens when it exists or the
    // encoder is about to make it; otherwise the encoder moves to it.
    void want(int i);

    // Whether the streams are copied (known once planned).
    bool copies() const { return m_bCopy; }
    // Probes the input and fixes the plan, off the event loop; once.
    void makePlan();
    // The transcode may run: ffmpeg starts once the plan is made.
    void start();
    bool isStarted() const { return m_bStarted; }
    // True once ended() has been sent.
    bool hasEnded() const { return m_bEnded; }
    // Ends the transcode and returns at once; ended() follows once ffmpeg
    // has gone. A non-empty reason is recorded as the failure.
    void stop(const QString &sReason);
    // Whether the subtitle tracks' WebVTT files are made (or their making
    // is over, made or not); subtitlesReady() is sent when it ends.
    bool subtitlesDone() const { return m_bSubtitlesDone; }
    // The running ffmpeg, if any (for ConfinedProcess::endAll).
    ConfinedProcess *encoder() const;
    // The running subtitle run's ffmpeg, if any (for ConfinedProcess::endAll).
    ConfinedProcess *subtitleRun() const;
    // Ends the pictures being made for every movie, those of ended movies
    // too (the service is ending): each stops before its next frame and
    // leaves nothing. Returns once none is being made.
    static void endAllPictures();

Q_SIGNALS:
    void planned();
    void segmentReady(int i);
    void subtitlesReady();
    // No further segment will come: every one exists, or the transcode
    // failed or was stopped.
    void ended();

protected:
    QString m_sFolder;
    SegmentPlan m_plan;

private:
    struct Planned;
    void planMade(const Planned &result);
    // Starts a run at the first missing segment at or after i, or else the
    // first missing one; ends the transcode when none is missing.
    void continueFrom(int i);
    void startRun(int iFirst);
    // Ends the current run; the next one starts at i once it has gone.
    void moveTo(int i);
    void poll();
    void runDone(int iExitCode, bool bKilled);
    void encoderGone();
    void markMade(int i);
    int firstMissing(int iFrom) const;
    void writeStreamPlaylist();
    void removeLeftovers() const;
    void finish(const QString &sReason);
    void startSubtitles();
    void nextSubtitleRun();
    void subtitleRunDone(int iExitCode, bool bKilled);
    void subtitlesOver();
    void startPictures(double dDuration);
    // A run's job without its segments.
    SegmentEncoder::Job encoderJob() const;

    QString m_sFile;
    Presets::Preset m_preset{};
    TranscodeSettings m_settings;
    int m_iInputWidth = 0;
    int m_iInputHeight = 0;
    bool m_bCopy = false;
    bool m_bPlanning = false;
    bool m_bStarted = false;
    bool m_bStopping = false;
    bool m_bEnded = false;
    bool m_bSubtitlesDone = false;
    // Which segments exist, as the transcode knows them.
    QList<bool> m_made;
    // How many segments from the first stream.m3u8 lists.
    int m_iListed = -1;
    QPointer<SegmentEncoder> m_pEncoder;
    // The current run's next segment, and how many it has made.
    int m_iRunNext = -1;
    int m_iRunMade = 0;
    // The current run is being ended on purpose.
    bool m_bMoving = false;
    // Where the next run starts; -1: where the last one stopped.
    int m_iNextStart = -1;
    // Why the transcode ends (recorded in failed.txt when not empty).
    QString m_sEndReason;
    QTimer *m_pPollTimer = nullptr;
    int m_iAudio = -1;
    int m_iBurnSubtitle = -1;
    // The subtitle runs still to come, and the one running.
    QList<SubtitleExtractor::Job> m_subtitleJobs;
    QPointer<SubtitleExtractor> m_pSubtitles;
    bool m_bSubtitlesStarted = false;
    // finish() was called; ended() waits for the subtitle runs.
    bool m_bFinishing = false;
    QString m_sFinishReason;
    // Tells the pictures' task that the transcode has ended (it holds its
    // own reference, never the object).
    std::shared_ptr<std::atomic_bool> m_pPicturesCancelled;
};

#endif // SEEKABLETRANSCODE_H
