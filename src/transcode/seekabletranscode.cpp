#include "transcode/seekabletranscode.h"

#include "core/logger.h"
#include "library/moviefolder.h"
#include "library/transcodestate.h"
#include "transcode/mediaprobe.h"
#include "transcode/segmentencoder.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

struct SeekableTranscode::Planned
{
    SegmentPlan plan;
    MediaProbe::Info info;
    bool bCopy = false;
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

// The running ffmpeg is the child of this object and ends with it.
SeekableTranscode::~SeekableTranscode() = default;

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
    pWatcher->setFuture(QtConcurrent::run([sFile, bOriginal] {
        Planned result;
        result.info = MediaProbe::probe(sFile);
        if (result.info.sVideoCodec.isEmpty() || !(result.info.dDuration > 0))
            return result;
        if (bOriginal && MediaProbe::canCopy(result.info)) {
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
    if (result.info.sVideoCodec.isEmpty() || result.plan.isEmpty()) {
        finish(QStringLiteral("The input has no video that ffmpeg can read"));
        return;
    }
    if (!result.plan.write(m_sFolder)) {
        finish(QStringLiteral("Couldn't write the movie's files"));
        return;
    }
    TranscodeState::writeDuration(m_sFolder, result.info.dDuration);
    m_bCopy = result.bCopy;
    m_iInputWidth = result.info.iWidth;
    m_iInputHeight = result.info.iHeight;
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
    if (!m_bEnded)
        Q_EMIT planned();
}

void SeekableTranscode::start()
{
    if (m_bStarted || m_bEnded)
        return;
    m_bStarted = true;
    if (isPlanned())
        continueFrom(m_iNextStart >= 0 ? m_iNextStart : 0);
    else
        makePlan();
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

    SegmentEncoder::Job job;
    job.sInput = m_sFile;
    job.sFolder = m_sFolder;
    job.preset = m_preset;
    job.bCopy = m_bCopy;
    job.iInputWidth = m_iInputWidth;
    job.iInputHeight = m_iInputHeight;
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
    m_bEnded = true;
    if (m_pPollTimer)
        m_pPollTimer->stop();
    // No run is left to finish what it left under a temporary name.
    if (QFileInfo(m_sFolder).isDir())
        removeLeftovers();
    // A folder being deleted records nothing; it is about to go.
    if (!sReason.isEmpty() && QFileInfo(m_sFolder).isDir()) {
        TranscodeState::writeFailure(m_sFolder, sReason);
        Logger::error(QStringLiteral("ENCODER transcode failed in %1: %2").arg(m_sFolder, sReason));
    }
    Q_EMIT ended();
    deleteLater();
}
