/*
 * Turns the subtitle tracks that still lack a file into a list of extractor runs and works through
 * it by signals. plan() fills m_jobs, start() enters nextRun(), and each run's sigEnded leads back
 * there until the list is empty. runDone() needs m_pRun to read the job, so it does its work
 * before sigEnded clears that pointer. Running out of jobs and closeIfIdle() both lead to
 * finishRuns(), where m_bDone lets over() out once.
 */
#include "transcode/subtitlejobs.h"

#include "core/logger.h"
#include "library/moviefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

SubtitleJobs::SubtitleJobs(const QString &sFolder, const TranscodeSettings &settings, QObject *parent)
    : QObject(parent)
    , m_sFolder(sFolder)
    , m_settings(settings)
{
}

void SubtitleJobs::plan(const QString &sInput, const QList<SubtitleTracks::Track> &tracks)
{
    SubtitleExtractor::Job embedded;
    embedded.sInput = sInput;
    embedded.sFolder = m_sFolder;
    for (int i = 0; i < tracks.size(); ++i) {
        const SubtitleTracks::Track &track = tracks.at(i);
        // A track's file is made once: a movie taken up again keeps it.
        if (QFileInfo(MovieFiles::path(m_sFolder, MovieFiles::subtitleTrack(i))).isFile())
            continue;
        if (track.iStream >= 0) {
            embedded.outputs.append({i, track.iStream});
        } else if (!track.sFile.isEmpty()) {
            SubtitleExtractor::Job sidecar;
            sidecar.sInput = track.sFile;
            sidecar.sFolder = m_sFolder;
            // An output pairs the track's index with a stream of the job's own input, hence 0 for
            // a sidecar.
            sidecar.outputs.append({i, 0});
            m_jobs.append(sidecar);
        }
    }
    // Tracks with stream 2, a sidecar and stream 3 give one run with {0, 2} and {2, 3}, then the
    // sidecar's with {1, 0}.
    if (!embedded.outputs.isEmpty())
        m_jobs.prepend(embedded);
}

void SubtitleJobs::start()
{
    if (m_bStarted)
        return;
    m_bStarted = true;
    nextRun();
}

ConfinedProcess *SubtitleJobs::current() const
{
    return m_pRun && !m_pRun->hasEnded() ? m_pRun.data() : nullptr;
}

void SubtitleJobs::nextRun()
{
    // A hold or a vanished folder ends the loop early, and the jobs left are dropped below.
    while (!m_jobs.isEmpty() && !m_bHeld && QFileInfo(m_sFolder).isDir()) {
        const SubtitleExtractor::Job job = m_jobs.takeFirst();
        auto *pRun = new SubtitleExtractor(this, m_settings.iProcessTimeoutMs, m_settings.iShutdownGraceMs,
                                           m_settings.iLandlockAbi);
        connect(pRun, &SubtitleExtractor::sigEncodingDone, this,
                [this](const QString &, int iExitCode, bool bKilled) { runDone(iExitCode, bKilled); });
        connect(pRun, &SubtitleExtractor::sigEnded, this, [this] {
            m_pRun.clear();
            nextRun();
        });
        if (!pRun->start(job)) {
            delete pRun;
            continue;
        }
        // Set only after a successful start, so runDone() ignores a result reported from within
        // start().
        m_pRun = pRun;
        return;
    }
    m_jobs.clear();
    finishRuns();
}

void SubtitleJobs::runDone(int iExitCode, bool bKilled)
{
    if (!m_pRun)
        return;
    const SubtitleExtractor::Job job = m_pRun->job();
    const bool bMade = iExitCode == 0 && !bKilled && !m_bHeld && QFileInfo(m_sFolder).isDir();
    // ffmpeg's own message goes to the folder's error log, which a full disk
    // may not take (nor the file, which ffmpeg may then leave empty): a
    // failure on a disk without room says so.
    const QStorageInfo disk(m_sFolder);
    const QString sDiskFull = disk.isValid() && disk.bytesAvailable() < NearlyFullBytes
        ? QStringLiteral("; the disk is full")
        : QString();
    for (const SubtitleExtractor::Job::Output &output : job.outputs) {
        const QString sName = MovieFiles::subtitleTrack(output.iTrack);
        // Stands unless publish(), which gets its address, puts another reason there.
        QString sReason = QStringLiteral("ffmpeg ended with code %1").arg(iExitCode);
        if (bMade && SubtitleExtractor::publish(m_sFolder, output.iTrack, &sReason)) {
            Logger::info(QStringLiteral("ENCODER made %1 in %2").arg(sName, m_sFolder));
        } else {
            // The temporary file goes even when the movie is held; only the error message is left
            // out then.
            QFile::remove(MovieFiles::path(m_sFolder, SubtitleExtractor::temporaryName(output.iTrack)));
            if (!m_bHeld)
                Logger::error(QStringLiteral("ENCODER could not make %1 in %2, the movie goes on without it: %3%4")
                                  .arg(sName, m_sFolder, sReason, sDiskFull));
        }
    }
}

void SubtitleJobs::stop()
{
    // Emptied before the run is stopped, so that the nextRun() its end brings finds no job and
    // finishes.
    m_jobs.clear();
    if (m_pRun && !m_pRun->hasEnded())
        m_pRun->stop();
}

void SubtitleJobs::closeIfIdle()
{
    if (m_jobs.isEmpty() && !m_pRun)
        finishRuns();
}

void SubtitleJobs::finishRuns()
{
    if (m_bDone)
        return;
    // Set before the signal, so that a slot calling closeIfIdle() cannot send over() again.
    m_bDone = true;
    if (QFileInfo(m_sFolder).isDir())
        SubtitleExtractor::removeTemporaryFiles(m_sFolder);
    Q_EMIT over();
}
