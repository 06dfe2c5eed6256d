#include "transcode/seekabletranscode.h"

#include "core/logger.h"
#include "core/wholefile.h"
#include "library/masterplaylist.h"
#include "library/moviefiles.h"
#include "library/sidecarsubtitles.h"
#include "library/subtitletracks.h"
#include "library/transcodestate.h"
#include "media/mediaprobe.h"
#include "media/picturesservice.h"
#include "transcode/segmentencoder.h"
#include "transcode/subtitlejobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// The movie's subtitle tracks: the input's text tracks in stream order, then
// the sidecar files beside it in name order.
QList<SubtitleTracks::Track> textTracks(const QString &sFile, const MediaProbe::Info &info)
{
    QList<SubtitleTracks::Track> tracks;
    for (const MediaProbe::Info::Track &stream : info.subtitles) {
        if (stream.bImage || !MediaProbe::isTextSubtitle(stream.sCodec))
            continue;
        SubtitleTracks::Track track;
        track.sLanguage = SubtitleTracks::bcp47Language(stream.sLanguage);
        track.sName = SubtitleTracks::cleanName(stream.sTitle);
        if (track.sName.isEmpty())
            track.sName = SubtitleTracks::languageName(stream.sLanguage);
        if (track.sName.isEmpty())
            track.sName = QStringLiteral("Track %1").arg(tracks.size() + 1);
        track.sSource = SubtitleTracks::EmbeddedSource;
        track.bDefault = stream.bDefault;
        track.bForced = stream.bForced;
        track.iStream = stream.iIndex;
        tracks.append(track);
    }
    const QList<SidecarSubtitles::Sidecar> sidecars = SidecarSubtitles::find(sFile);
    for (const SidecarSubtitles::Sidecar &sidecar : sidecars) {
        SubtitleTracks::Track track;
        track.sLanguage = SubtitleTracks::bcp47Language(sidecar.sLanguage);
        const QString sFileName = SubtitleTracks::cleanName(QFileInfo(sidecar.sPath).fileName());
        const QString sLanguageName = SubtitleTracks::languageName(sidecar.sLanguage);
        track.sName = sLanguageName.isEmpty() ? sFileName : QStringLiteral("%1 (%2)").arg(sLanguageName, sFileName);
        track.sSource = SubtitleTracks::SidecarSource;
        track.sFile = sidecar.sPath;
        tracks.append(track);
    }
    return tracks.mid(0, SubtitleTracks::MaxTracks);
}

// Whether a movie's stored plan (none for a new movie) is the new one.
bool samePlan(const SegmentPlan &stored, const SegmentPlan &plan)
{
    if (stored.isEmpty())
        return true;
    if (stored.count() != plan.count())
        return false;
    // whole.m3u8 keeps a segment's length to the millisecond.
    for (int i = 0; i < plan.count(); ++i) {
        if (qAbs(stored.duration(i) - plan.duration(i)) > 0.0015)
            return false;
    }
    return true;
}

} // namespace

struct SeekableTranscode::Planned
{
    SegmentPlan plan;
    MediaProbe::Info info;
    bool bCopy = false;
    // Why the chosen streams cannot be had; empty when they can.
    QString sFailure;
    // The audio stream the movie gets; -1 for none.
    int iAudio = -1;
    QList<SubtitleTracks::Track> tracks;
    qint64 iFileBytes = 0;
};

SeekableTranscode::SeekableTranscode(QObject *parent)
    : Transcode(parent)
{
}

SeekableTranscode::SeekableTranscode(const QString &sFile, const QString &sFolder, const Presets::Preset &preset,
                                     const TranscodeSettings &settings, PicturesService *pPictures, QObject *parent)
    : Transcode(parent)
    , m_sFile(sFile)
    , m_preset(preset)
    , m_settings(settings)
    , m_pPollTimer(new QTimer(this))
    , m_pSubtitles(new SubtitleJobs(sFolder, settings, this))
    , m_pPictures(pPictures)
{
    m_sFolder = sFolder;
    connect(m_pSubtitles, &SubtitleJobs::over, this, &SeekableTranscode::subtitlesOver);
    m_pPollTimer->setInterval(PollMs);
    connect(m_pPollTimer, &QTimer::timeout, this, &SeekableTranscode::poll);
}

// The running ffmpeg runs are children of this object and end with it. The
// pictures' task holds nothing of it and goes on: a movie made whole keeps
// its pictures coming; a stopped one has cancelled them in finish().
SeekableTranscode::~SeekableTranscode() = default;

void SeekableTranscode::chooseStreams(int iAudio, int iBurnSubtitle)
{
    if (m_pPlanning || isPlanned())
        return;
    m_iAudio = iAudio;
    m_iBurnSubtitle = iBurnSubtitle;
}

ConfinedProcess *SeekableTranscode::subtitleRun() const
{
    return m_pSubtitles ? m_pSubtitles->current() : nullptr;
}

bool SeekableTranscode::subtitlesDone() const
{
    return m_pSubtitles && m_pSubtitles->isDone();
}

bool SeekableTranscode::hasSegment(int i) const
{
    if (i < 0 || i >= m_plan.count())
        return false;
    // Once whole, a segment stays as it is: only a new one is read.
    return m_scheduler.isMade(i) || MovieFiles::isWholeSegment(MovieFiles::path(m_sFolder, MovieFiles::segment(i)));
}

ConfinedProcess *SeekableTranscode::encoder() const
{
    return m_pEncoder && !m_pEncoder->hasEnded() ? m_pEncoder.data() : nullptr;
}

void SeekableTranscode::makePlan()
{
    if (m_pPlanning || isPlanned() || hasEnded())
        return;
    // Off the event loop: a slow disk or a long input must not hold up
    // every client.
    auto *pWatcher = new QFutureWatcher<Planned>(this);
    m_pPlanning = pWatcher;
    connect(pWatcher, &QFutureWatcher<Planned>::finished, this, [this, pWatcher] {
        const Planned result = pWatcher->result();
        pWatcher->deleteLater();
        m_pPlanning = nullptr;
        planMade(result);
    });
    // The input as it is planned: a run that finds it changed ends.
    const QFileInfo input(m_sFile);
    m_iInputBytes = input.size();
    m_inputModified = input.lastModified();
    const QString sFile = m_sFile;
    const bool bOriginal = m_preset.bOriginal;
    const int iAudio = m_iAudio;
    const int iBurnSubtitle = m_iBurnSubtitle;
    pWatcher->setFuture(QtConcurrent::run([sFile, bOriginal, iAudio, iBurnSubtitle] {
        Planned result;
        result.info = MediaProbe::probe(sFile);
        if (result.info.sVideoCodec.isEmpty() || !(result.info.dDuration > 0))
            return result;
        // The plan covers what can be played; the log says why a movie is
        // shorter than its file claims. (The log is the event loop's.)
        if (result.info.dClaimedDuration > 0) {
            const QString sNote = QStringLiteral("ENCODER %1 is damaged or cut short: %2 s of %3 s can be played")
                                      .arg(sFile, QString::number(result.info.dDuration, 'f', 3),
                                           QString::number(result.info.dClaimedDuration, 'f', 3));
            if (QCoreApplication *pApp = QCoreApplication::instance())
                QMetaObject::invokeMethod(pApp, [sNote] { Logger::info(sNote); }, Qt::QueuedConnection);
        }
        if (iAudio >= 0 && !MediaProbe::audioTrack(result.info, iAudio)) {
            result.sFailure = QStringLiteral("The input has no audio stream %1").arg(iAudio);
            return result;
        }
        if (iBurnSubtitle >= 0) {
            const MediaProbe::Info::Track *pTrack = MediaProbe::subtitleTrack(result.info, iBurnSubtitle);
            if (!pTrack || !pTrack->bImage) {
                result.sFailure = QStringLiteral("The input has no picture subtitle stream %1").arg(iBurnSubtitle);
                return result;
            }
        }
        result.iAudio = iAudio >= 0 ? iAudio : MediaProbe::defaultAudio(result.info);
        result.tracks = textTracks(sFile, result.info);
        result.iFileBytes = QFileInfo(sFile).size();
        if (bOriginal && iBurnSubtitle < 0 && MediaProbe::canCopy(result.info, iAudio)) {
            const QList<double> keyFrames = MediaProbe::keyFrames(sFile, KeyFramesTimeoutMs);
            if (!keyFrames.isEmpty()) {
                result.bCopy = true;
                result.plan = SegmentPlan::fromKeyFrames(keyFrames, result.info.dDuration,
                                                         SegmentEncoder::segmentSeconds(true));
                return result;
            }
        }
        result.plan = SegmentPlan::fixed(result.info.dDuration, SegmentEncoder::segmentSeconds(false));
        return result;
    }));
}

void SeekableTranscode::planMade(const Planned &result)
{
    if (hasEnded())
        return;
    // A folder deleted meanwhile is not made again.
    if (!QFileInfo(m_sFolder).isDir()) {
        finish(QString());
        return;
    }
    if (!result.sFailure.isEmpty()) {
        finish(result.sFailure);
        return;
    }
    if (result.info.sVideoCodec.isEmpty() || result.plan.isEmpty()) {
        finish(QStringLiteral("The input has no video that ffmpeg can read"));
        return;
    }
    // A movie taken up again keeps the segments it has only when they were
    // cut as the input is cut now.
    if (!samePlan(SegmentPlan::read(m_sFolder), result.plan)) {
        finish(InputReplacedReason);
        return;
    }
    m_scheduler = SegmentScheduler(result.plan.count(), result.bCopy);
    m_iInputWidth = result.info.iWidth;
    m_iInputHeight = result.info.iHeight;
    m_picture = result.info.picture;
    m_iAudio = result.iAudio;
    // The variant as the player will get it: a copy at the file's own rate
    // and size, an encode at the preset's.
    int iBandwidth = MasterPlaylist::DefaultBandwidth;
    int iWidth = m_iInputWidth;
    int iHeight = m_iInputHeight;
    if (copies()) {
        if (result.iFileBytes > 0)
            iBandwidth = int(qBound(1.0, std::ceil(double(result.iFileBytes) * 8 / result.info.dDuration), 2e9));
    } else {
        const SegmentEncoder::Job job = encoderJob();
        iBandwidth = (SegmentEncoder::videoKbps(job) + m_preset.iAudioKbps) * 1000;
        SegmentEncoder::outputSize(job, &iWidth, &iHeight);
    }
    if (!result.plan.write(m_sFolder) || !SubtitleTracks::write(m_sFolder, result.tracks)
        || !MasterPlaylist::write(m_sFolder, result.tracks, iBandwidth, iWidth, iHeight, result.info.dDuration)) {
        finish(QStringLiteral("Couldn't write the movie's files"));
        return;
    }
    TranscodeState::writeDuration(m_sFolder, result.info.dDuration);
    m_pSubtitles->plan(m_sFile, result.tracks);
    startPictures(result.info.dDuration);
    m_plan = result.plan;
    for (int i = 0; i < m_plan.count(); ++i) {
        if (hasSegment(i))
            m_scheduler.markMade(i);
    }
    Logger::info(QStringLiteral("ENCODER planned %1 segments of %2 (%3)")
                     .arg(QString::number(m_plan.count()), m_sFolder,
                          copies() ? QStringLiteral("copy") : m_preset.sName));
    writeStreamPlaylist();
    // The run starts before anyone hears of the plan: a client that was
    // waiting for it then asks for its segment of a running encoder.
    if (m_phase == Phase::Running) {
        follow(m_scheduler.nextRun());
        if (m_phase == Phase::Running)
            startSubtitles();
    }
    if (!m_pSubtitles->isStarted())
        m_pSubtitles->closeIfIdle();
    if (!hasEnded())
        Q_EMIT planned();
}

SegmentEncoder::Job SeekableTranscode::encoderJob() const
{
    SegmentEncoder::Job job;
    job.sInput = m_sFile;
    job.sFolder = m_sFolder;
    job.preset = m_preset;
    job.bCopy = copies();
    job.iInputWidth = m_iInputWidth;
    job.iInputHeight = m_iInputHeight;
    job.picture = m_picture;
    job.iAudio = m_iAudio;
    job.iBurnSubtitle = m_iBurnSubtitle;
    return job;
}

void SeekableTranscode::startPictures(double dDuration)
{
    if (m_pPictures)
        m_pPictures->make(m_sFile, m_sFolder, dDuration);
}

void SeekableTranscode::startSubtitles()
{
    if (isPlanned())
        m_pSubtitles->start();
}

void SeekableTranscode::subtitlesOver()
{
    Q_EMIT subtitlesReady();
    if (m_phase == Phase::Completing || m_phase == Phase::Closing)
        finish(m_sEndReason);
}

bool SeekableTranscode::start()
{
    if (m_phase != Phase::Waiting)
        return !hasEnded();
    m_phase = Phase::Running;
    if (isPlanned()) {
        follow(m_scheduler.nextRun());
        if (m_phase == Phase::Running)
            startSubtitles();
    } else {
        makePlan();
    }
    return !hasEnded();
}

void SeekableTranscode::endWithService(const QString &sReason)
{
    Q_UNUSED(sReason);
    // Nothing is recorded: the next start takes the movie up again where it
    // stopped.
    stop(QString());
}

QList<ConfinedProcess *> SeekableTranscode::processes() const
{
    QList<ConfinedProcess *> result;
    if (ConfinedProcess *pEncoder = encoder())
        result.append(pEncoder);
    if (ConfinedProcess *pSubtitles = subtitleRun())
        result.append(pSubtitles);
    return result;
}

void SeekableTranscode::want(int i)
{
    if ((m_phase != Phase::Waiting && m_phase != Phase::Running) || i < 0 || (isPlanned() && i >= m_plan.count()))
        return;
    if (!isPlanned() || m_phase == Phase::Waiting) {
        // The first run starts there.
        m_scheduler.startAt(i);
        return;
    }
    if (hasSegment(i))
        return;
    follow(m_scheduler.want(i));
}

void SeekableTranscode::follow(const SegmentScheduler::Step &step)
{
    switch (step.kind) {
    case SegmentScheduler::Step::Kind::None:
    case SegmentScheduler::Step::Kind::Fail:
        break;
    case SegmentScheduler::Step::Kind::Start:
        startRun(step.iSegment);
        break;
    case SegmentScheduler::Step::Kind::Move:
        moveTo(step.iSegment);
        break;
    case SegmentScheduler::Step::Kind::Finish:
        writeStreamPlaylist();
        Logger::info(QStringLiteral("ENCODER every segment of %1 is made").arg(m_sFolder));
        finish(QString());
        break;
    }
}

void SeekableTranscode::moveTo(int i)
{
    if (m_phase != Phase::Running || !m_pEncoder)
        return;
    Logger::info(QStringLiteral("ENCODER moving from %1 to %2 in %3")
                     .arg(MovieFiles::segment(m_scheduler.runNext()), MovieFiles::segment(i), m_sFolder));
    m_pEncoder->stop();
}

void SeekableTranscode::removeLeftovers() const
{
    // A killed run leaves its unfinished segment under a temporary name, and
    // a killed service the file it was writing.
    const QStringList names = QDir(m_sFolder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &sName : names) {
        if (MovieFiles::isLeftover(sName))
            QFile::remove(MovieFiles::path(m_sFolder, sName));
    }
    // A segment under its final name that is not whole (an encoder that
    // wrote nothing into it, a file cut short by a crash of the system) is
    // never served: the next run makes it again.
    for (int i = 0; i < m_plan.count(); ++i) {
        if (m_scheduler.isMade(i))
            continue;
        const QString sPath = MovieFiles::path(m_sFolder, MovieFiles::segment(i));
        if (QFileInfo::exists(sPath) && !MovieFiles::isWholeSegment(sPath)) {
            Logger::error(QStringLiteral("ENCODER %1 in %2 is not a whole segment; removed")
                              .arg(MovieFiles::segment(i), m_sFolder));
            QFile::remove(sPath);
        }
    }
}

void SeekableTranscode::startRun(int iFirst)
{
    // One run at a time: a second one would make the same files.
    if (encoder()) {
        follow(m_scheduler.want(iFirst));
        return;
    }
    removeLeftovers();
    SegmentEncoder::Job job = encoderJob();
    job.iFirst = iFirst;
    job.dStart = m_plan.startOf(iFirst);
    job.dEnd = m_plan.startOf(m_scheduler.runStarted(iFirst));

    auto *pEncoder = new SegmentEncoder(this, m_settings.iProcessTimeoutMs, m_settings.iShutdownGraceMs,
                                        m_settings.iLandlockAbi);
    connect(pEncoder, &SegmentEncoder::sigEncodingDone, this,
            [this](const QString &, int iExitCode, bool bKilled) { runDone(iExitCode, bKilled); });
    connect(pEncoder, &SegmentEncoder::sigEnded, this, &SeekableTranscode::encoderGone);
    if (!pEncoder->start(job)) {
        delete pEncoder;
        m_scheduler.runGone();
        finish(QStringLiteral("Couldn't start ffmpeg"));
        return;
    }
    m_pEncoder = pEncoder;
    m_iMadeAtRunStart = m_scheduler.madeCount();
    m_pPollTimer->start();
}

void SeekableTranscode::poll()
{
    // An input removed or rewritten under the encoder would give segments
    // of another movie, or none.
    const QString sInputProblem = inputProblem();
    if (!sInputProblem.isEmpty()) {
        Logger::error(QStringLiteral("ENCODER %1 for %2: %3").arg(m_sFile, m_sFolder, sInputProblem));
        stop(sInputProblem);
        return;
    }
    QList<int> made;
    const SegmentScheduler::Step step =
        m_scheduler.advance([this](int i) { return hasSegment(i); }, &made);
    for (const int i : std::as_const(made)) {
        Q_EMIT segmentReady(i);
        writeStreamPlaylist();
    }
    // The run has come to a segment made before: it would only make it
    // again, so it goes on with the next missing one instead.
    follow(step);
}

void SeekableTranscode::runDone(int iExitCode, bool bKilled)
{
    m_pPollTimer->stop();
    if (m_scheduler.isMoving() || m_phase != Phase::Running)
        return;
    poll();
    // A run that made something got the movie further.
    if (m_scheduler.madeCount() > m_iMadeAtRunStart)
        m_iCrashes = 0;
    // A run that failed on an input gone or changed has been stopped with
    // that reason, which explains it better than ffmpeg's exit code.
    if (m_phase != Phase::Running)
        return;
    // An encoder killed from outside (the system short of memory, a user)
    // goes on from the first missing segment, as long as that gets it
    // further.
    const bool bCrashed = bKilled || iExitCode > 128;
    if (bCrashed && m_iCrashes < MaxCrashes) {
        ++m_iCrashes;
        Logger::error(QStringLiteral("ENCODER ffmpeg of %1 ended by a signal at %2; it starts again")
                          .arg(m_sFolder, MovieFiles::segment(m_scheduler.runNext())));
        return; // encoderGone() starts the next run
    }
    const bool bWell = !bKilled && iExitCode == 0;
    if (m_scheduler.runExited(bWell).kind != SegmentScheduler::Step::Kind::Fail)
        return;
    // Another run from the same place would come to the same.
    m_sEndReason = iExitCode > 128 ? QStringLiteral("ffmpeg was killed by signal %1").arg(iExitCode - 128)
        : bKilled                  ? QStringLiteral("ffmpeg was killed")
        : iExitCode != 0           ? QStringLiteral("ffmpeg ended with code %1").arg(iExitCode)
                 : QStringLiteral("ffmpeg made no segment from %1").arg(MovieFiles::segment(m_scheduler.runNext()));
    m_phase = Phase::Stopping;
    m_pSubtitles->hold();
}

QString SeekableTranscode::inputProblem() const
{
    const QFileInfo input(m_sFile);
    if (!input.exists())
        return InputRemovedReason;
    if (m_iInputBytes > 0 && (input.size() != m_iInputBytes || (m_inputModified.isValid() && input.lastModified() != m_inputModified)))
        return InputChangedReason;
    return QString();
}

void SeekableTranscode::encoderGone()
{
    m_pEncoder.clear();
    m_pPollTimer->stop();
    const SegmentScheduler::Step step = m_scheduler.runGone();
    if (m_phase == Phase::Stopping) {
        finish(m_sEndReason);
        return;
    }
    if (m_phase != Phase::Running)
        return;
    follow(step);
}

void SeekableTranscode::stop(const QString &sReason)
{
    if (hasEnded())
        return;
    if (m_phase == Phase::Waiting || m_phase == Phase::Running) {
        m_phase = Phase::Stopping;
        m_sEndReason = sReason;
    } else if (m_phase == Phase::Completing) {
        m_phase = Phase::Closing;
    }
    if (m_pSubtitles)
        m_pSubtitles->hold();
    if (m_pEncoder && !m_pEncoder->hasEnded()) {
        m_pEncoder->stop();
        return; // ended() once it has gone
    }
    finish(m_sEndReason);
}

// The phones' playlist lists the segments made from the first on; it is
// written again only when that run has grown.
void SeekableTranscode::writeStreamPlaylist()
{
    const int iRun = m_scheduler.madeFromStart();
    if (iRun == m_iListed || iRun == 0)
        return;
    if (WholeFile::write(MovieFiles::path(m_sFolder, MovieFiles::Playlist), m_plan.playlist(iRun, false).text().toUtf8()))
        m_iListed = iRun;
}

void SeekableTranscode::finish(const QString &sReason)
{
    if (hasEnded())
        return;
    if (m_phase == Phase::Waiting || m_phase == Phase::Running) {
        m_sEndReason = sReason;
        m_phase = sReason.isEmpty() ? Phase::Completing : Phase::Closing;
    } else if (m_phase == Phase::Stopping) {
        m_phase = Phase::Closing;
    }
    if (m_pPollTimer)
        m_pPollTimer->stop();
    // A stopped or failed transcode ends its subtitle run too; a complete
    // one lets it finish its files.
    if (m_pSubtitles && (m_phase == Phase::Closing || !m_pSubtitles->isStarted())) {
        if (m_pPictures && m_phase == Phase::Closing)
            m_pPictures->cancel(m_sFolder);
        m_pSubtitles->stop();
    }
    if (m_pSubtitles && !m_pSubtitles->isDone()) {
        // subtitlesOver() comes back here once the last run has gone.
        m_pSubtitles->closeIfIdle();
        return;
    }
    const QString sEndReason = m_sEndReason;
    m_phase = Phase::Ended;
    // No run is left to finish what it left under a temporary name.
    if (QFileInfo(m_sFolder).isDir())
        removeLeftovers();
    // A folder being deleted records nothing; it is about to go.
    if (!sEndReason.isEmpty() && QFileInfo(m_sFolder).isDir()) {
        TranscodeState::writeFailure(m_sFolder, sEndReason);
        Logger::error(QStringLiteral("ENCODER transcode failed in %1: %2").arg(m_sFolder, sEndReason));
    }
    Q_EMIT ended();
    deleteLater();
}
