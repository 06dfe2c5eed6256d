#include "transcode/transcodequeue.h"
#include "transcode/moviedownloads.h"

#include "core/clock.h"
#include "core/logger.h"
#include "core/pathguard.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"
#include "library/transcodestate.h"
#include "media/mediaprobe.h"
#include "media/picturesservice.h"
#include "transcode/chaincheck.h"
#include "transcode/chaintranscode.h"
#include "transcode/presets.h"
#include "transcode/seekabletranscode.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStorageInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>


const QString TranscodeQueue::NotRegularReason = QStringLiteral("Not a regular file");
const QString TranscodeQueue::QueueFullReason = QStringLiteral("Too many movies are waiting");
const QString TranscodeQueue::DiskFullReason = QStringLiteral("Not enough free disk space");
const QString TranscodeQueue::UnusableRootReason = QStringLiteral("The root folder is not usable");
const QString TranscodeQueue::FolderFailedReason = QStringLiteral("Couldn't create the movie folder");
const QString TranscodeQueue::FilesFailedReason = QStringLiteral("Couldn't write the movie's files");
const QString TranscodeQueue::StartFailedReason = QStringLiteral("Couldn't start the transcode");
const QString TranscodeQueue::UnknownPresetReason = QStringLiteral("Unknown preset");
const QString TranscodeQueue::NoProgressReason = QStringLiteral("no progress");
const QString TranscodeQueue::ServiceStoppedReason = QStringLiteral("The service stopped during the transcode");
const QString TranscodeQueue::ServiceStoppedQueuedReason = QStringLiteral("The service stopped before the transcode started");

namespace {

// How often the output of running transcodes is looked at: often enough to
// stop a stalled one within a small part of the limit.
int progressCheckMs(int iNoProgressMs)
{
    return qBound(10, iNoProgressMs / 12, 5000);
}

} // namespace

TranscodeQueue::TranscodeQueue(const TranscodeSettings &settings, QObject *parent, const Clock *pClock)
    : QObject(parent)
    , m_settings(settings)
    , m_pClock(pClock ? pClock : Clock::system())
    , m_pPictures(std::make_unique<PicturesService>())
    , m_pDownloads(new MovieDownloads(settings, this))
    , m_pDiskTimer(new QTimer(this))
    , m_pProgressTimer(new QTimer(this))
    , m_bClosing(false)
{
    connect(m_pDiskTimer, &QTimer::timeout, this, &TranscodeQueue::checkDiskSpace);
    connect(m_pProgressTimer, &QTimer::timeout, this, &TranscodeQueue::checkProgress);
    connect(m_pDownloads, &MovieDownloads::ended, this, &TranscodeQueue::changed);
    setSettings(settings);
}

// The transcodes are children. They are ended together first, so that
// stopping the service waits once, not once per transcode. A web movie is
// taken up again at the next start (resumeMovies()); a phone's VLC movie
// cannot be, and is recorded as failed, queued or running.
TranscodeQueue::~TranscodeQueue()
{
    m_bClosing = true;
    // Pictures still being made would hold up the end for as long as a long
    // input's thumbnails take.
    m_pPictures->endAll();
    QList<ConfinedProcess *> processes;
    const QList<Transcode *> transcodes = m_registry.all();
    for (Transcode *pTranscode : transcodes) {
        // A queued one is recorded with the queue below.
        pTranscode->endWithService(ServiceStoppedReason);
        processes += pTranscode->processes();
    }
    processes += m_pDownloads->processes();
    ConfinedProcess::endAll(processes);
    for (const QPointer<Transcode> &pTranscode : std::as_const(m_queue)) {
        if (pTranscode && !qobject_cast<SeekableTranscode *>(pTranscode.data()))
            TranscodeState::writeFailure(pTranscode->folder(), ServiceStoppedQueuedReason);
    }
}

void TranscodeQueue::resumeMovies()
{
    QDir root(m_settings.sRootFolder);
    if (!PathGuard::isUsableRoot(m_settings.sRootFolder))
        return;
    // In the order the movies were created: params.txt is written once.
    QList<QPair<QDateTime, QString>> folders;
    const QFileInfoList entries = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        const QFileInfo params(MovieFiles::path(entry.absoluteFilePath(), MovieFiles::Params));
        if (params.isFile())
            folders.append({params.lastModified(), QDir::cleanPath(entry.absoluteFilePath())});
    }
    std::sort(folders.begin(), folders.end());
    for (const auto &folder : std::as_const(folders)) {
        const QString &sFolder = folder.second;
        if (m_registry.find(sFolder))
            continue;
        const QString sFailure = TranscodeState::failure(sFolder);
        // A movie that a service ended before this one took it up is
        // recorded so; it is taken up like any other.
        const bool bStoppedByService = sFailure == ServiceStoppedReason || sFailure == ServiceStoppedQueuedReason;
        if (!sFailure.isNull() && !bStoppedByService)
            continue;
        if (MovieFolder::isEnded(sFolder))
            continue;
        const MovieFolder::Params params = MovieFolder::params(sFolder);
        if (params.sPreset.isEmpty()) {
            // VLC's chain cannot go on halfway through.
            if (sFailure.isNull()) {
                TranscodeState::writeFailure(sFolder, ServiceStoppedReason);
                Logger::error(QStringLiteral("ENCODER transcode failed in %1: %2").arg(sFolder, ServiceStoppedReason));
            }
            continue;
        }
        if (bStoppedByService)
            QFile::remove(MovieFiles::path(sFolder, MovieFiles::Failed));
        if (takeUp(sFolder, params, QString()))
            Logger::info(QStringLiteral("ENCODER taking up %1 again").arg(sFolder));
    }
}

SeekableTranscode *TranscodeQueue::takeUp(const QString &sFolder, const MovieFolder::Params &params,
                                          const QString &sFailure)
{
    const Presets::Preset preset = Presets::find(params.sPreset);
    if (params.sFile.isEmpty())
        return nullptr;
    // A movie that cannot go on is not left "transcoding" for ever.
    if (preset.sName.isEmpty()) {
        TranscodeState::writeFailure(sFolder, UnknownPresetReason);
        Logger::error(QStringLiteral("ENCODER transcode failed in %1: %2").arg(sFolder, UnknownPresetReason));
        return nullptr;
    }
    // An input that is gone fails the movie now, with a reason the user
    // understands; a retry takes it up once the file is back.
    if (!PathGuard::isRegularInput(params.sFile)) {
        TranscodeState::writeFailure(sFolder, SeekableTranscode::InputRemovedReason);
        Logger::error(QStringLiteral("ENCODER transcode failed in %1: %2")
                          .arg(sFolder, SeekableTranscode::InputRemovedReason));
        return nullptr;
    }
    auto *pSeekable = new SeekableTranscode(params.sFile, sFolder, preset, m_settings, m_pPictures.get(), this);
    pSeekable->setShownFailure(sFailure);
    pSeekable->chooseStreams(params.iAudio, params.iBurnSubtitle);
    pSeekable->makePlan();
    const CreateResult result = startOrQueue(pSeekable, mustWait());
    return result.isStarted() ? pSeekable : nullptr;
}

TranscodeQueue::RetryOutcome TranscodeQueue::retry(const QString &sFolder)
{
    const QString sClean = QDir::cleanPath(sFolder);
    if (!QFileInfo(sClean).isDir())
        return RetryOutcome::NoSuchMovie;
    const QString sFailure = TranscodeState::failure(sClean);
    if (sFailure.isNull() || m_registry.find(sClean))
        return RetryOutcome::NotFailed;
    const MovieFolder::Params params = MovieFolder::params(sClean);
    if (params.sPreset.isEmpty() || Presets::find(params.sPreset).sName.isEmpty())
        return RetryOutcome::NotRetriable;
    if (!PathGuard::isRegularInput(params.sFile))
        return RetryOutcome::InputNotFound;
    if (freeBytes() < minFreeBytes())
        return RetryOutcome::DiskFull;
    Logger::info(QStringLiteral("ENCODER retrying %1, which failed: %2").arg(sClean, sFailure));
    QFile::remove(MovieFiles::path(sClean, MovieFiles::Failed));
    SeekableTranscode *pSeekable = takeUp(sClean, params, sFailure);
    if (!pSeekable) {
        TranscodeState::writeFailure(sClean, sFailure);
        return RetryOutcome::NotRetriable;
    }
    return pSeekable->isStarted() ? RetryOutcome::Started : RetryOutcome::Queued;
}

void TranscodeQueue::setSettings(const TranscodeSettings &settings)
{
    m_pDownloads->setSettings(settings);
    m_settings = settings;
    m_pDiskTimer->start(m_settings.iDiskCheckIntervalMs);
    m_pProgressTimer->start(progressCheckMs(m_settings.iNoProgressMs));
}

std::optional<CreateResult> TranscodeQueue::checkInput(const QString &sFile)
{
    using Outcome = CreateResult::Outcome;
    const QString &sRootFolder = m_settings.sRootFolder;

    // A root that was removed while the service runs is made again; one that
    // is not an absolute path to a folder takes no movie.
    if (QDir::isAbsolutePath(sRootFolder) && !QFileInfo::exists(sRootFolder))
        QDir().mkpath(sRootFolder);
    if (!PathGuard::isUsableRoot(sRootFolder))
        return fail(Outcome::ServerFault, UnusableRootReason, QString());

    // No file at all is a file that is not found, as it always was.
    const QString sInputProblem = sFile.isEmpty() ? QString() : ChainCheck::checkInput(sFile);
    if (!sInputProblem.isEmpty()) {
        Logger::error(QStringLiteral("CREATE refused %1: %2").arg(Logger::clientText(sFile), sInputProblem));
        return CreateResult::failed(Outcome::Refused, sInputProblem);
    }

    // Files and folders alike.
    if (!QFileInfo::exists(sFile)) {
        Logger::error(QStringLiteral("CREATE file no found %1").arg(Logger::clientText(sFile)));
        return CreateResult::failed(Outcome::InputNotFound, CreateResult::NotFoundReason);
    }
    // An encoder would read a FIFO, a device or a file of /proc for ever.
    if (!PathGuard::isRegularInput(sFile)) {
        Logger::error(QStringLiteral("CREATE refused %1: %2").arg(Logger::clientText(sFile), NotRegularReason));
        return CreateResult::failed(Outcome::Refused, NotRegularReason);
    }
    return std::nullopt;
}

std::optional<CreateResult> TranscodeQueue::checkCapacity(const QString &sFile, bool *pWaits)
{
    using Outcome = CreateResult::Outcome;
    if (freeBytes() < minFreeBytes()) {
        Logger::error(QStringLiteral("CREATE refused %1: less than %2 MB free in %3")
                          .arg(Logger::clientText(sFile), QString::number(minFreeBytes() / (1024 * 1024)),
                               m_settings.sRootFolder));
        return CreateResult::failed(Outcome::DiskFull, DiskFullReason);
    }

    *pWaits = mustWait();
    if (*pWaits && m_queue.size() >= qMax(0, m_settings.iMaxQueued)) {
        Logger::error(QStringLiteral("CREATE refused %1: %2 movies are waiting")
                          .arg(Logger::clientText(sFile))
                          .arg(m_queue.size()));
        return CreateResult::failed(Outcome::QueueFull, QueueFullReason);
    }
    return std::nullopt;
}

CreateResult TranscodeQueue::startOrQueue(Transcode *pTranscode, bool bWaits)
{
    const QString sFolder = pTranscode->folder();
    m_registry.add(pTranscode);
    // One that ends while it waits (its input is no video, or it is
    // deleted) leaves the queue at once; a slot is free once its last
    // process has gone.
    connect(pTranscode, &Transcode::ended, this, [this, pTranscode] {
        if (!m_bClosing)
            m_queue.removeAll(pTranscode);
    });
    connect(
        pTranscode, &Transcode::ended, this,
        [this, sFolder] {
            m_hProgress.remove(sFolder);
            startQueued();
            emit changed();
        },
        Qt::QueuedConnection);
    if (!bWaits) {
        if (!start(pTranscode)) {
            delete pTranscode;
            return fail(CreateResult::Outcome::ServerFault, StartFailedReason, sFolder);
        }
    } else {
        m_queue.append(pTranscode);
        Logger::info(QStringLiteral("CREATE queued %1, %2 waiting").arg(sFolder).arg(m_queue.size()));
    }
    emit changed();
    return CreateResult::started(sFolder, bWaits);
}

CreateResult TranscodeQueue::create(const QHash<QString, QString> &hParams)
{
    using Outcome = CreateResult::Outcome;
    const QString sFile = hParams.value(QStringLiteral("file"));
    Logger::info(QStringLiteral("CREATE file %1").arg(Logger::clientText(sFile)));
    if (const std::optional<CreateResult> refused = checkInput(sFile))
        return *refused;

    // The folder's name goes into the chain's quoted values, so it holds
    // none of the characters that the chain's syntax treats specially. The
    // chain is checked with that folder in it, before the folder exists.
    const QString sBase = ChainCheck::safeFolderName(QFileInfo(sFile).completeBaseName());
    const QString sPlannedFolder = MovieFolder::uniqueFolderPath(m_settings.sRootFolder, sBase);
    QString sChain = hParams.value(QStringLiteral("sout"));
    sChain.replace(MovieFolder::DestinationMarker, sPlannedFolder);
    const QString sChainProblem = ChainCheck::checkChain(sChain, sPlannedFolder);
    if (!sChainProblem.isEmpty()) {
        Logger::error(QStringLiteral("CREATE refused chain %1: %2").arg(Logger::clientText(sChain), sChainProblem));
        return CreateResult::failed(Outcome::Refused, sChainProblem);
    }

    bool bWaits = false;
    if (const std::optional<CreateResult> refused = checkCapacity(sFile, &bWaits))
        return *refused;

    const QString sFolder = sPlannedFolder;
    if (!createTargetFolder(sFolder))
        return fail(Outcome::ServerFault, FolderFailedReason, QString());
    if (!writeParamsFile(sFolder, hParams))
        return fail(Outcome::ServerFault, FilesFailedReason, sFolder);

    probeDuration(sFile, sFolder);
    return startOrQueue(new ChainTranscode(sFile, sFolder, hParams.value(QStringLiteral("sout")), m_settings, this),
                        bWaits);
}

bool TranscodeQueue::start(Transcode *pTranscode)
{
    if (!pTranscode->start())
        return false;
    Progress &progress = m_hProgress[pTranscode->folder()];
    progress.iBytes = pTranscode->progress();
    progress.iSinceMs = m_pClock->monotonicMSecs();
    return true;
}

void TranscodeQueue::startQueued()
{
    // While the disk is short of space, queued transcodes wait for the next
    // look at it.
    while (!m_bClosing && !m_queue.isEmpty() && runningCount() < qMax(1, m_settings.iMaxTranscodes)
           && freeBytes() >= minFreeBytes()) {
        const QPointer<Transcode> pTranscode = m_queue.takeFirst();
        if (!pTranscode || pTranscode->hasEnded())
            continue;
        if (!start(pTranscode)) {
            TranscodeState::writeFailure(pTranscode->folder(), StartFailedReason);
            Logger::error(QStringLiteral("ENCODER transcode failed in %1: could not start").arg(pTranscode->folder()));
            delete pTranscode.data();
        }
    }
}

// Behind every movie that waits already, even when a slot is free.
bool TranscodeQueue::mustWait() const
{
    return runningCount() >= qMax(1, m_settings.iMaxTranscodes) || !m_queue.isEmpty();
}

// A stopped transcode holds its slot until its last process has gone.
int TranscodeQueue::runningCount() const
{
    return int(m_registry.running().size());
}

QStringList TranscodeQueue::queuedFolders() const
{
    QStringList folders;
    for (const QPointer<Transcode> &pTranscode : m_queue) {
        if (pTranscode)
            folders << pTranscode->folder();
    }
    return folders;
}

void TranscodeQueue::probeDuration(const QString &sFile, const QString &sFolder)
{
    // Off the event loop: a slow disk must not hold up every client.
    auto *pWatcher = new QFutureWatcher<double>(this);
    connect(pWatcher, &QFutureWatcher<double>::finished, this, [pWatcher, sFolder] {
        const double dSeconds = pWatcher->result();
        // The folder may have been deleted meanwhile; it is not made again.
        if (dSeconds > 0 && QFileInfo(sFolder).isDir())
            TranscodeState::writeDuration(sFolder, dSeconds);
        pWatcher->deleteLater();
    });
    pWatcher->setFuture(QtConcurrent::run([sFile] { return MediaProbe::durationSeconds(sFile); }));
}

qint64 TranscodeQueue::freeBytes() const
{
    const QStorageInfo storage(m_settings.sRootFolder);
    return storage.isValid() ? storage.bytesAvailable() : 0;
}

qint64 TranscodeQueue::minFreeBytes() const
{
    return m_settings.iMinFreeMB * 1024 * 1024;
}

void TranscodeQueue::checkDiskSpace()
{
    const QList<Transcode *> running = m_registry.running();
    if (!running.isEmpty() && freeBytes() < minFreeBytes() / 4) {
        // Every transcode on the root's disk stops before the disk is full;
        // what is already transcoded stays.
        for (Transcode *pTranscode : running) {
            m_hProgress.remove(pTranscode->folder());
            pTranscode->stop(QStringLiteral("disk full"));
        }
        return;
    }
    startQueued();
}

void TranscodeQueue::checkProgress()
{
    const QList<Transcode *> running = m_registry.running();
    for (Transcode *pTranscode : running) {
        if (!hasStalled(pTranscode))
            continue;
        m_hProgress.remove(pTranscode->folder());
        pTranscode->stop(NoProgressReason);
    }
}

bool TranscodeQueue::hasStalled(const Transcode *pTranscode)
{
    const auto it = m_hProgress.find(pTranscode->folder());
    if (it == m_hProgress.end())
        return false;
    // A transcode being stopped, or whose program has ended, makes nothing.
    const qint64 iBytes = pTranscode->progress();
    if (iBytes < 0)
        return false;
    const qint64 iNowMs = m_pClock->monotonicMSecs();
    if (iBytes != it->iBytes) {
        it->iBytes = iBytes;
        it->iSinceMs = iNowMs;
        return false;
    }
    if (iNowMs - it->iSinceMs <= m_settings.iNoProgressMs)
        return false;
    Logger::error(QStringLiteral("ENCODER no output for %1 ms in %2, stopping it")
                      .arg(QString::number(m_settings.iNoProgressMs), pTranscode->folder()));
    return true;
}

CreateResult TranscodeQueue::fail(CreateResult::Outcome outcome, const QString &sReason, const QString &sFolder)
{
    Logger::error(
        QStringLiteral("CREATE failed in %1: %2").arg(sFolder.isEmpty() ? m_settings.sRootFolder : sFolder, sReason));
    if (!sFolder.isEmpty())
        QDir(sFolder).removeRecursively();
    return CreateResult::failed(outcome, sReason);
}

bool TranscodeQueue::createTargetFolder(const QString &sPath)
{
    Logger::debug(QStringLiteral("CREATE into folder %1").arg(sPath));
    // One new folder directly below the root; an existing one is never reused.
    return QDir().mkdir(sPath);
}

bool TranscodeQueue::writeParamsFile(QString sFolder, QHash<QString, QString> hParams)
{
    Logger::debug(QStringLiteral("CREATE write params %1").arg(MovieFiles::path(sFolder, MovieFiles::Params)));
    return MovieFolder::writeParams(sFolder, hParams);
}

void TranscodeQueue::stopTranscode(const QString &sFolder)
{
    const QString sClean = QDir::cleanPath(sFolder);
    m_queue.removeIf([&sClean](const QPointer<Transcode> &pTranscode) {
        return pTranscode && QDir::cleanPath(pTranscode->folder()) == sClean;
    });
    // A movie made whole may still be getting its pictures, or its download.
    m_pPictures->cancel(sClean);
    m_pDownloads->stop(sClean);
    if (Transcode *pTranscode = m_registry.find(sClean)) {
        m_hProgress.remove(pTranscode->folder());
        pTranscode->stop(QString());
    }
    emit changed();
}

void TranscodeQueue::whenEnded(const QString &sFolder, QObject *pContext, std::function<void()> onEnded)
{
    QObject *pGuard = pContext ? pContext : this;
    // A queued transcode has no process.
    Transcode *pTranscode = m_registry.find(sFolder);
    if (ConfinedProcess *pDownload = m_pDownloads->running(sFolder); pDownload && !pTranscode) {
        connect(pDownload, &ConfinedProcess::sigEnded, pGuard, std::move(onEnded), Qt::SingleShotConnection);
        return;
    }
    if (!pTranscode || !pTranscode->isStarted()) {
        QMetaObject::invokeMethod(pGuard, std::move(onEnded), Qt::QueuedConnection);
        return;
    }
    connect(pTranscode, &Transcode::ended, pGuard, std::move(onEnded), Qt::SingleShotConnection);
}

CreateResult TranscodeQueue::createFromPreset(const QString &sFile, const QString &sPreset, int iAudio, int iBurnSubtitle)
{
    using Outcome = CreateResult::Outcome;
    Logger::info(QStringLiteral("CREATE file %1 as %2").arg(Logger::clientText(sFile), Logger::clientText(sPreset)));
    const Presets::Preset preset = Presets::find(sPreset);
    if (preset.sName.isEmpty()) {
        Logger::error(QStringLiteral("CREATE refused %1: no preset %2").arg(Logger::clientText(sFile), Logger::clientText(sPreset)));
        return CreateResult::failed(Outcome::Refused, UnknownPresetReason);
    }
    if (const std::optional<CreateResult> refused = checkInput(sFile))
        return *refused;
    bool bWaits = false;
    if (const std::optional<CreateResult> refused = checkCapacity(sFile, &bWaits))
        return *refused;

    // ffmpeg takes the folder from an argument list, but the folder is named
    // as every other movie's.
    const QString sBase = ChainCheck::safeFolderName(QFileInfo(sFile).completeBaseName());
    const QString sFolder = MovieFolder::uniqueFolderPath(m_settings.sRootFolder, sBase);
    if (!createTargetFolder(sFolder))
        return fail(Outcome::ServerFault, FolderFailedReason, QString());
    QHash<QString, QString> hParams = {{QStringLiteral("file"), sFile}, {QStringLiteral("preset"), preset.sName}};
    // The chosen streams only when given: a movie without them keeps the
    // params.txt it always had.
    if (iAudio >= 0)
        hParams.insert(QStringLiteral("audio"), QString::number(iAudio));
    if (iBurnSubtitle >= 0)
        hParams.insert(QStringLiteral("burnSubtitle"), QString::number(iBurnSubtitle));
    if (!writeParamsFile(sFolder, hParams))
        return fail(Outcome::ServerFault, FilesFailedReason, sFolder);

    auto *pSeekable = new SeekableTranscode(sFile, sFolder, preset, m_settings, m_pPictures.get(), this);
    // A stream the input does not have fails the transcode at planning.
    pSeekable->chooseStreams(qMax(-1, iAudio), qMax(-1, iBurnSubtitle));
    // The plan is made at once, also while the movie waits for its slot, so
    // that the web player can show the whole movie.
    pSeekable->makePlan();
    return startOrQueue(pSeekable, bWaits);
}

SeekableTranscode *TranscodeQueue::seekable(const QString &sFolder) const
{
    return qobject_cast<SeekableTranscode *>(m_registry.find(sFolder));
}
