#ifndef SUBTITLEJOBS_H
#define SUBTITLEJOBS_H

#include "library/subtitletracks.h"
#include "transcode/subtitleextractor.h"
#include "transcode/transcodesettings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ConfinedProcess;

// The runs that make a web movie's WebVTT files (SubtitleExtractor), one at
// a time, beside the encoder and never in its way: the input's own text
// tracks in one run over it, each sidecar file in a run of its own, so that
// a broken sidecar costs only its own track. A run's files are put in place
// once it has ended well; what a failed or ended run leaves is removed.
// over() comes once, when the runs are over, whether or not they made their
// files.
class SubtitleJobs : public QObject
{
    Q_OBJECT

public:
    // Below this much free space, a failed run is put down to a full disk.
    static constexpr qint64 NearlyFullBytes = 1024 * 1024;

    SubtitleJobs(const QString &sFolder, const TranscodeSettings &settings, QObject *parent = nullptr);

    // The runs for the movie's tracks, the input being sInput.
    void plan(const QString &sInput, const QList<SubtitleTracks::Track> &tracks);
    // Starts the first run; once.
    void start();
    bool isStarted() const { return m_bStarted; }
    // Whether over() has been sent.
    bool isDone() const { return m_bDone; }
    // The movie is being stopped: no further run starts, and what the
    // current one makes is not kept.
    void hold() { m_bHeld = true; }
    // No further run starts, and the current one is ended.
    void stop();
    // Sends over() now when no run waits or runs.
    void closeIfIdle();
    // The running ffmpeg, if any (for ConfinedProcess::endAll).
    ConfinedProcess *current() const;

Q_SIGNALS:
    void over();

private:
    void nextRun();
    void runDone(int iExitCode, bool bKilled);
    void finishRuns();

    QString m_sFolder;
    TranscodeSettings m_settings;
    // The runs still to come, and the one running.
    QList<SubtitleExtractor::Job> m_jobs;
    QPointer<SubtitleExtractor> m_pRun;
    bool m_bStarted = false;
    bool m_bHeld = false;
    bool m_bDone = false;
};

#endif // SUBTITLEJOBS_H
