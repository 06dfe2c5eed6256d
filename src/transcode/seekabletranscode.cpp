#include "transcode/seekabletranscode.h"

#include "core/logger.h"
#include "library/masterplaylist.h"
#include "library/moviefolder.h"
#include "library/sidecarsubtitles.h"
#include "library/subtitletracks.h"
#include "library/transcodestate.h"
#include "media/mediaprobe.h"
#include "media/moviepictures.h"
#include "transcode/segmentencoder.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMutex>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// The movies' pictures are made one at a time on a pool of their own, so
// that a long input's thumbnails never hold up another movie's plan.
class MoviePicturesPool : public QThreadPool
{
public:
    MoviePicturesPool() { setMaxThreadCount(1); }
};
Q_GLOBAL_STATIC(MoviePicturesPool, moviePicturesPool)

// The flags that end the pictures' tasks still to come or running.
struct MoviePicturesFlags
{
    QMutex mutex;
    QList<std::weak_ptr<std::atomic_bool>> flags;
};
Q_GLOBAL_STATIC(MoviePicturesFlags, moviePicturesFlags)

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

SeekableTranscode::SeekableTranscode(const QString &sFile, const QString &sFolder, const Presets::Preset &preset,
                                     const TranscodeSettings &settings, QObject *parent)
    : QObject(parent)
    , m_sFile(sFile)
    , m_preset(preset)
    , m_settings(settings)
    , m_pPollTimer(new QTimer(this))
{
    m_sFolder = sFolder;
    m_pPollTimer->setInterval(PollMs);
    connect(m_pPollTimer, &QTimer::timeout, this, &SeekableTranscode::poll);
}

// The running ffmpeg runs are children of this object and end with it. The
// pictures' task holds nothing of it and goes on: a movie made whole keeps
// its pictures coming; a stopped one has cancelled them in finish().
SeekableTranscode::~SeekableTranscode() = default;

void SeekableTranscode::chooseStreams(int iAudio, int iBurnSubtitle)
{
    if (m_bPlanning || isPlanned())
        return;
    m_iAudio = iAudio;
    m_iBurnSubtitle = iBurnSubtitle;
}

ConfinedProcess *SeekableTranscode::subtitleRun() const
{
    return m_pSubtitles && !m_pSubtitles->hasEnded() ? m_pSubtitles.data() : nullptr;
}

bool SeekableTranscode::hasSegment(int i) const
{
    return i >= 0 && i < m_plan.count() && QFileInfo::exists(m_sFolder + QLatin1Char('/') + SegmentPlan::segmentName(i));
}

ConfinedProcess *SeekableTranscode::encoder() const
{
    return m_pEncoder && !m_pEncoder->hasEnded() ? m_pEncoder.data() : nullptr;
}

void SeekableTranscode::makePlan()
{
    if (m_bPlanning || isPlanned() || m_bEnded)
        return;
    m_bPlanning = true;
    // Off the event loop: a slow disk or a long input must not hold up
    // every client.
    auto *pWatcher = new QFutureWatcher<Planned>(this);
    connect(pWatcher, &QFutureWatcher<Planned>::finished, this, [this, pWatcher] {
        const Planned result = pWatcher->result();
        pWatcher->deleteLater();
        planMade(result);
    });
    const QString sFile = m_sFile;
    const bool bOriginal = m_preset.bOriginal;
    const int iAudio = m_iAudio;
    const int iBurnSubtitle = m_iBurnSubtitle;
    pWatcher->setFuture(QtConcurrent::run([sFile, bOriginal, iAudio, iBurnSubtitle] {
        Planned result;
        result.info = MediaProbe::probe(sFile);
        if (result.info.sVideoCodec.isEmpty() || !(result.info.dDuration > 0))
            return result;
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
    m_bPlanning = false;
    if (m_bEnded)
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
    m_bCopy = result.bCopy;
    m_iInputWidth = result.info.iWidth;
    m_iInputHeight = result.info.iHeight;
    m_iAudio = result.iAudio;
    // The variant as the player will get it: a copy at the file's own rate
    // and size, an encode at the preset's.
    int iBandwidth = MasterPlaylist::DefaultBandwidth;
    int iWidth = m_iInputWidth;
    int iHeight = m_iInputHeight;
    if (m_bCopy) {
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
    // The embedded tracks in one run over the input, each sidecar in a run
    // of its own: a broken sidecar costs only its own track.
    SubtitleExtractor::Job embedded;
    embedded.sInput = m_sFile;
    embedded.sFolder = m_sFolder;
    for (int i = 0; i < result.tracks.size(); ++i) {
        const SubtitleTracks::Track &track = result.tracks.at(i);
        if (track.iStream >= 0) {
            embedded.outputs.append({i, track.iStream});
        } else if (!track.sFile.isEmpty()) {
            SubtitleExtractor::Job sidecar;
            sidecar.sInput = track.sFile;
            sidecar.sFolder = m_sFolder;
            sidecar.outputs.append({i, 0});
            m_subtitleJobs.append(sidecar);
        }
    }
    if (!embedded.outputs.isEmpty())
        m_subtitleJobs.prepend(embedded);
    startPictures(result.info.dDuration);
    m_plan = result.plan;
    m_made = QList<bool>(m_plan.count(), false);
    for (int i = 0; i < m_plan.count(); ++i)
        m_made[i] = hasSegment(i);
    Logger::info(QStringLiteral("ENCODER planned %1 segments of %2 (%3)")
                     .arg(QString::number(m_plan.count()), m_sFolder,
                          m_bCopy ? QStringLiteral("copy") : m_preset.sName));
    writeStreamPlaylist();
    // The run starts before anyone hears of the plan: a client that was
    // waiting for it then asks for its segment of a running encoder.
    if (m_bStarted)
        continueFrom(m_iNextStart >= 0 ? m_iNextStart : 0);
    if (m_bStarted && !m_bFinishing)
        startSubtitles();
    if (m_subtitleJobs.isEmpty() && !m_pSubtitles)
        subtitlesOver();
    if (!m_bEnded)
        Q_EMIT planned();
}

SegmentEncoder::Job SeekableTranscode::encoderJob() const
{
    SegmentEncoder::Job job;
    job.sInput = m_sFile;
    job.sFolder = m_sFolder;
    job.preset = m_preset;
    job.bCopy = m_bCopy;
    job.iInputWidth = m_iInputWidth;
    job.iInputHeight = m_iInputHeight;
    job.iAudio = m_iAudio;
    job.iBurnSubtitle = m_iBurnSubtitle;
    return job;
}

void SeekableTranscode::startPictures(double dDuration)
{
    m_pPicturesCancelled = std::make_shared<std::atomic_bool>(false);
    const std::shared_ptr<std::atomic_bool> pCancelled = m_pPicturesCancelled;
    const QString sInput = m_sFile;
    const QString sFolder = m_sFolder;
    // The task holds no reference to this object; it writes nothing once the
    // transcode has been stopped or its folder has gone.
    const auto goOn = [pCancelled, sFolder] { return !pCancelled->load() && QFileInfo(sFolder).isDir(); };
    QThreadPool *pPool = moviePicturesPool();
    MoviePicturesFlags *pFlags = moviePicturesFlags();
    if (!pPool || !pFlags)
        return;
    {
        const QMutexLocker locker(&pFlags->mutex);
        pFlags->flags.removeIf([](const std::weak_ptr<std::atomic_bool> &pFlag) { return pFlag.expired(); });
        pFlags->flags.append(pCancelled);
    }
    pPool->start([goOn, sInput, sFolder, dDuration] {
        if (goOn())
            MoviePictures::writePoster(sInput, sFolder + MoviePictures::PosterFile);
        if (goOn())
            MoviePictures::writeThumbnails(sInput, sFolder, dDuration, nullptr, goOn);
    });
}

void SeekableTranscode::endAllPictures()
{
    MoviePicturesFlags *pFlags = moviePicturesFlags();
    if (!pFlags)
        return;
    {
        const QMutexLocker locker(&pFlags->mutex);
        for (const std::weak_ptr<std::atomic_bool> &pFlag : qAsConst(pFlags->flags)) {
            if (const std::shared_ptr<std::atomic_bool> pCancelled = pFlag.lock())
                pCancelled->store(true);
        }
        pFlags->flags.clear();
    }
    // Each task ends before its next frame; none may outlive the service
    // (and with it the application).
    if (QThreadPool *pPool = moviePicturesPool())
        pPool->waitForDone();
}

void SeekableTranscode::startSubtitles()
{
    if (m_bSubtitlesStarted || !isPlanned())
        return;
    m_bSubtitlesStarted = true;
    nextSubtitleRun();
}

void SeekableTranscode::nextSubtitleRun()
{
    while (!m_subtitleJobs.isEmpty() && !m_bStopping && !m_bEnded && QFileInfo(m_sFolder).isDir()) {
        const SubtitleExtractor::Job job = m_subtitleJobs.takeFirst();
        auto *pRun = new SubtitleExtractor(this, m_settings.iProcessTimeoutMs, m_settings.iShutdownGraceMs,
                                           m_settings.iLandlockAbi);
        connect(pRun, &SubtitleExtractor::sigEncodingDone, this,
                [this](const QString &, int iExitCode, bool bKilled) { subtitleRunDone(iExitCode, bKilled); });
        connect(pRun, &SubtitleExtractor::sigEnded, this, [this] {
            m_pSubtitles.clear();
            nextSubtitleRun();
        });
        if (!pRun->start(job)) {
            delete pRun;
            continue;
        }
        m_pSubtitles = pRun;
        return;
    }
    m_subtitleJobs.clear();
    subtitlesOver();
}

void SeekableTranscode::subtitleRunDone(int iExitCode, bool bKilled)
{
    if (!m_pSubtitles)
        return;
    const SubtitleExtractor::Job job = m_pSubtitles->job();
    const bool bMade = iExitCode == 0 && !bKilled && !m_bStopping && QFileInfo(m_sFolder).isDir();
    for (const SubtitleExtractor::Job::Output &output : job.outputs) {
        if (bMade && SubtitleExtractor::publish(m_sFolder, output.iTrack)) {
            Logger::info(QStringLiteral("ENCODER made %1 in %2")
                             .arg(SubtitleTracks::webVttName(output.iTrack), m_sFolder));
        } else {
            QFile::remove(m_sFolder + QLatin1Char('/') + SubtitleExtractor::temporaryName(output.iTrack));
            if (!m_bStopping)
                Logger::error(QStringLiteral("ENCODER could not make %1 in %2 (ffmpeg ended with code %3)")
                                  .arg(SubtitleTracks::webVttName(output.iTrack), m_sFolder,
                                       QString::number(iExitCode)));
        }
    }
}

void SeekableTranscode::subtitlesOver()
{
    if (m_bSubtitlesDone)
        return;
    m_bSubtitlesDone = true;
    if (QFileInfo(m_sFolder).isDir())
        SubtitleExtractor::removeTemporaryFiles(m_sFolder);
    Q_EMIT subtitlesReady();
    if (m_bFinishing && !m_bEnded)
        finish(m_sFinishReason);
}

void SeekableTranscode::start()
{
    if (m_bStarted || m_bEnded)
        return;
    m_bStarted = true;
    if (isPlanned()) {
        continueFrom(m_iNextStart >= 0 ? m_iNextStart : 0);
        if (!m_bFinishing)
            startSubtitles();
    } else {
        makePlan();
    }
}

void SeekableTranscode::want(int i)
{
    if (m_bEnded || m_bStopping || i < 0 || (isPlanned() && i >= m_plan.count()))
        return;
    if (!isPlanned() || !m_bStarted) {
        // The first run starts there.
        m_iNextStart = i;
        return;
    }
    if (hasSegment(i) || m_bCopy)
        return;
    if (m_bMoving) {
        m_iNextStart = i;
        return;
    }
    if (m_pEncoder && i >= m_iRunNext && i < m_iRunNext + NearSegments)
        return;
    if (m_pEncoder)
        moveTo(i);
    else
        continueFrom(i);
}

void SeekableTranscode::moveTo(int i)
{
    Logger::info(QStringLiteral("ENCODER moving from %1 to %2 in %3")
                     .arg(SegmentPlan::segmentName(m_iRunNext), SegmentPlan::segmentName(i), m_sFolder));
    m_iNextStart = i;
    m_bMoving = true;
    m_pEncoder->stop();
}

int SeekableTranscode::firstMissing(int iFrom) const
{
    for (int i = qMax(0, iFrom); i < m_made.size(); ++i) {
        if (!m_made.at(i))
            return i;
    }
    for (int i = 0; i < qMin(iFrom, int(m_made.size())); ++i) {
        if (!m_made.at(i))
            return i;
    }
    return -1;
}

void SeekableTranscode::continueFrom(int i)
{
    // A copy makes the whole movie in one run, from the start.
    const int iFirst = m_bCopy ? (firstMissing(0) < 0 ? -1 : 0) : firstMissing(i);
    if (iFirst < 0) {
        writeStreamPlaylist();
        Logger::info(QStringLiteral("ENCODER every segment of %1 is made").arg(m_sFolder));
        finish(QString());
        return;
    }
    startRun(iFirst);
}

void SeekableTranscode::removeLeftovers() const
{
    // A killed run leaves its unfinished segment under a temporary name.
    const QStringList leftovers =
        QDir(m_sFolder).entryList({QStringLiteral("*.ts.tmp"), QStringLiteral("*.m3u8.tmp")}, QDir::Files | QDir::Hidden);
    for (const QString &sName : leftovers)
        QFile::remove(m_sFolder + QLatin1Char('/') + sName);
}

void SeekableTranscode::startRun(int iFirst)
{
    // One run at a time: a second one would make the same files.
    if (encoder()) {
        moveTo(iFirst);
        return;
    }
    removeLeftovers();
    m_iNextStart = -1;
    m_bMoving = false;
    m_iRunNext = iFirst;
    m_iRunMade = 0;

    SegmentEncoder::Job job = encoderJob();
    job.iFirst = iFirst;
    job.dStart = m_plan.startOf(iFirst);
    int iStop = iFirst + 1;
    while (iStop < m_made.size() && !m_made.at(iStop))
        ++iStop;
    job.dEnd = m_plan.startOf(iStop);

    auto *pEncoder = new SegmentEncoder(this, m_settings.iProcessTimeoutMs, m_settings.iShutdownGraceMs,
                                        m_settings.iLandlockAbi);
    connect(pEncoder, &SegmentEncoder::sigEncodingDone, this,
            [this](const QString &, int iExitCode, bool bKilled) { runDone(iExitCode, bKilled); });
    connect(pEncoder, &SegmentEncoder::sigEnded, this, &SeekableTranscode::encoderGone);
    if (!pEncoder->start(job)) {
        delete pEncoder;
        finish(QStringLiteral("Couldn't start ffmpeg"));
        return;
    }
    m_pEncoder = pEncoder;
    m_pPollTimer->start();
}

void SeekableTranscode::poll()
{
    while (m_iRunNext >= 0 && m_iRunNext < m_made.size()) {
        if (m_made.at(m_iRunNext)) {
            // The run has come to a segment made before: it would only make
            // it again, so it goes on with the next missing one instead.
            if (m_bCopy) {
                ++m_iRunNext;
                continue;
            }
            if (m_pEncoder && !m_bMoving && !m_bStopping) {
                const int iNext = firstMissing(m_iRunNext);
                moveTo(iNext < 0 ? m_iRunNext : iNext);
            }
            return;
        }
        if (!hasSegment(m_iRunNext))
            return;
        ++m_iRunMade;
        markMade(m_iRunNext++);
    }
}

void SeekableTranscode::markMade(int i)
{
    m_made[i] = true;
    Q_EMIT segmentReady(i);
    writeStreamPlaylist();
}

void SeekableTranscode::runDone(int iExitCode, bool bKilled)
{
    m_pPollTimer->stop();
    if (m_bMoving || m_bStopping)
        return;
    poll();
    if (bKilled || iExitCode != 0) {
        const QString sReason = iExitCode > 128 ? QStringLiteral("ffmpeg was killed by signal %1").arg(iExitCode - 128)
            : bKilled                           ? QStringLiteral("ffmpeg was killed")
                                                : QStringLiteral("ffmpeg ended with code %1").arg(iExitCode);
        m_bStopping = true;
        m_sEndReason = sReason;
    } else if (m_iRunMade == 0 && firstMissing(m_iRunNext) >= 0) {
        // Another run from the same place would come to the same.
        m_bStopping = true;
        m_sEndReason = QStringLiteral("ffmpeg made no segment from %1").arg(SegmentPlan::segmentName(m_iRunNext));
    }
}

void SeekableTranscode::encoderGone()
{
    m_pEncoder.clear();
    m_pPollTimer->stop();
    if (m_bStopping) {
        finish(m_sEndReason);
        return;
    }
    if (m_bEnded)
        return;
    continueFrom(m_iNextStart >= 0 ? m_iNextStart : m_iRunNext);
}

void SeekableTranscode::stop(const QString &sReason)
{
    if (m_bEnded)
        return;
    if (!m_bStopping) {
        m_bStopping = true;
        m_sEndReason = sReason;
    }
    if (m_pEncoder && !m_pEncoder->hasEnded()) {
        m_pEncoder->stop();
        return; // ended() once it has gone
    }
    finish(m_sEndReason);
}

void SeekableTranscode::writeStreamPlaylist()
{
    int iRun = 0;
    while (iRun < m_made.size() && m_made.at(iRun))
        ++iRun;
    if (iRun == m_iListed || iRun == 0)
        return;
    QString sText = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:%1\n#EXT-X-MEDIA-SEQUENCE:0\n")
                        .arg(m_plan.targetDuration());
    for (int i = 0; i < iRun; ++i)
        sText += m_plan.entryLine(i) + QLatin1Char('\n') + SegmentPlan::segmentName(i) + QLatin1Char('\n');
    if (iRun == m_made.size())
        sText += MovieFolder::EndListTag + QLatin1Char('\n');
    QSaveFile file(m_sFolder + MovieFolder::PlaylistFile);
    if (file.open(QIODevice::WriteOnly) && file.write(sText.toUtf8()) == sText.toUtf8().size() && file.commit())
        m_iListed = iRun;
}

void SeekableTranscode::finish(const QString &sReason)
{
    if (m_bEnded)
        return;
    if (!m_bFinishing) {
        m_bFinishing = true;
        m_sFinishReason = sReason;
    }
    if (m_pPollTimer)
        m_pPollTimer->stop();
    // A stopped or failed transcode ends its subtitle run too; a complete
    // one lets it finish its files.
    if (m_bStopping || !m_sFinishReason.isEmpty() || !m_bSubtitlesStarted) {
        m_subtitleJobs.clear();
        if (m_pPicturesCancelled && (m_bStopping || !m_sFinishReason.isEmpty()))
            m_pPicturesCancelled->store(true);
        if (m_pSubtitles && !m_pSubtitles->hasEnded())
            m_pSubtitles->stop();
    }
    if (!m_bSubtitlesDone) {
        // subtitlesOver() comes back here once the last run has gone.
        if (!m_pSubtitles)
            subtitlesOver();
        return;
    }
    const QString sEndReason = m_sFinishReason;
    m_bEnded = true;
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
