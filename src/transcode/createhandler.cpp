#include "transcode/createhandler.h"

#include "core/jsonstring.h"
#include "core/logger.h"
#include "core/pathguard.h"
#include "library/moviefolder.h"
#include "library/transcodestate.h"
#include "transcode/chaincheck.h"
#include "media/mediaprobe.h"
#include "transcode/presets.h"
#include "transcode/seekabletranscode.h"
#include "transcode/vlcencoder.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStorageInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

const QString CreateHandler::StartedBody = QStringLiteral("{\"result\":\"encoding started\"}");
const QString CreateHandler::NotFoundBody = QStringLiteral("{\"errorMessage\":\"Couldn't find file\"}");
const QString CreateHandler::NotRegularReason = QStringLiteral("Not a regular file");
const QString CreateHandler::QueueFullReason = QStringLiteral("Too many movies are waiting");
const QString CreateHandler::DiskFullReason = QStringLiteral("Not enough free disk space");
const QString CreateHandler::UnusableRootReason = QStringLiteral("The root folder is not usable");
const QString CreateHandler::FolderFailedReason = QStringLiteral("Couldn't create the movie folder");
const QString CreateHandler::FilesFailedReason = QStringLiteral("Couldn't write the movie's files");
const QString CreateHandler::StartFailedReason = QStringLiteral("Couldn't start the transcode");
const QString CreateHandler::UnknownPresetReason = QStringLiteral("Unknown preset");
const QString CreateHandler::NoProgressReason = QStringLiteral("no progress");

namespace {

// A playlist or log is looked at up to this size: enough for any real one.
constexpr qint64 kMaxReadBytes = 1024 * 1024;

QByteArray readStart(const QString &sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? file.read(kMaxReadBytes) : QByteArray();
}

// True when VLC's playlist is finished and names at least one segment.
bool hasCompletePlaylist(const QString &sFolder)
{
    const QByteArray playlist = readStart(sFolder + MovieFolder::PlaylistFile);
    return playlist.contains(MovieFolder::EndListTag.toLatin1()) && playlist.contains("#EXTINF:");
}

// The first line of VLC's error log that says a write failed, if any: VLC
// may exit with code 0 after failing to write its output.
QString writeError(const QString &sFolder)
{
    static const QByteArrayList markers = {"No space left", "cannot write", "can't write", "write error",
                                           "failed to write", "Read-only file system"};
    const QList<QByteArray> lines = readStart(sFolder + MovieFolder::ErrorLogFile).split('\n');
    for (const QByteArray &line : lines) {
        for (const QByteArray &marker : markers) {
            if (line.contains(marker))
                return QString::fromUtf8(line.trimmed().left(200));
        }
    }
    return QString();
}

// What the transcode has written so far: the movie folder's files without
// VLC's two logs, which may grow while nothing is encoded.
qint64 outputBytes(const QString &sFolder)
{
    qint64 iBytes = 0;
    const QFileInfoList files = QDir(sFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        const QString sPath = QLatin1Char('/') + file.fileName();
        if (sPath != MovieFolder::OutputLogFile && sPath != MovieFolder::ErrorLogFile && !file.isSymLink())
            iBytes += file.size();
    }
    return iBytes;
}

// How often the output of running transcodes is looked at: often enough to
// stop a stalled one within a small part of the limit.
int progressCheckMs(int iNoProgressMs)
{
    return qBound(10, iNoProgressMs / 12, 5000);
}

} // namespace

CreateHandler::CreateHandler(const TranscodeSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_pDiskTimer(new QTimer(this))
    , m_pProgressTimer(new QTimer(this))
    , m_bClosing(false)
{
    connect(m_pDiskTimer, &QTimer::timeout, this, &CreateHandler::checkDiskSpace);
    connect(m_pProgressTimer, &QTimer::timeout, this, &CreateHandler::checkProgress);
    setSettings(settings);
}

// The encoders are children. Their transcodes are ended together first, so
// that stopping the service waits once, not once per encoder. Nothing
// resumes them at the next start: they are recorded as failed, and so are
// the movies still waiting in the queue.
CreateHandler::~CreateHandler()
{
    m_bClosing = true;
    const QList<VLCEncoder *> running = encoders();
    for (VLCEncoder *pEncoder : running) {
        if (pEncoder->isRunning() && !m_hEndReasons.contains(pEncoder->destinationFolder()))
            m_hEndReasons.insert(pEncoder->destinationFolder(), QStringLiteral("The service stopped during the transcode"));
    }
    QList<ConfinedProcess *> processes(running.cbegin(), running.cend());
    // Pictures still being made would hold up the end for as long as a long
    // input's thumbnails take.
    SeekableTranscode::endAllPictures();
    const QList<SeekableTranscode *> seekableRuns = seekables(true);
    for (SeekableTranscode *pSeekable : seekableRuns) {
        // A queued one is recorded with the queue below.
        pSeekable->stop(pSeekable->isStarted() ? QStringLiteral("The service stopped during the transcode") : QString());
        if (ConfinedProcess *pEncoder = pSeekable->encoder())
            processes.append(pEncoder);
        if (ConfinedProcess *pSubtitles = pSeekable->subtitleRun())
            processes.append(pSubtitles);
    }
    ConfinedProcess::endAll(processes);
    for (const Transcode &transcode : std::as_const(m_queue))
        TranscodeState::writeFailure(transcode.sFolder, QStringLiteral("The service stopped before the transcode started"));
}

void CreateHandler::setSettings(const TranscodeSettings &settings)
{
    m_settings = settings;
    m_pDiskTimer->start(m_settings.iDiskCheckIntervalMs);
    m_pProgressTimer->start(progressCheckMs(m_settings.iNoProgressMs));
}

QString CreateHandler::errorBody(const QString &sReason)
{
    return QStringLiteral("{\"errorMessage\":\"%1\"}").arg(JsonString::escape(sReason));
}

std::optional<CreateResult> CreateHandler::checkInput(const QString &sFile)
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

std::optional<CreateResult> CreateHandler::checkCapacity(const QString &sFile, bool *pWaits)
{
    using Outcome = CreateResult::Outcome;
    if (freeBytes() < minFreeBytes()) {
        Logger::error(QStringLiteral("CREATE refused %1: less than %2 MB free in %3")
                          .arg(Logger::clientText(sFile), QString::number(minFreeBytes() / (1024 * 1024)),
                               m_settings.sRootFolder));
        return CreateResult::failed(Outcome::DiskFull, DiskFullReason);
    }

    *pWaits = runningCount() >= qMax(1, m_settings.iMaxTranscodes) || !m_queue.isEmpty();
    if (*pWaits && m_queue.size() >= qMax(0, m_settings.iMaxQueued)) {
        Logger::error(QStringLiteral("CREATE refused %1: %2 movies are waiting")
                          .arg(Logger::clientText(sFile))
                          .arg(m_queue.size()));
        return CreateResult::failed(Outcome::QueueFull, QueueFullReason);
    }
    return std::nullopt;
}

CreateResult CreateHandler::startOrQueue(const Transcode &transcode, bool bWaits)
{
    if (!bWaits) {
        if (!start(transcode))
            return fail(CreateResult::Outcome::ServerFault, StartFailedReason, transcode.sFolder);
    } else {
        m_queue.append(transcode);
        Logger::info(QStringLiteral("CREATE queued %1, %2 waiting").arg(transcode.sFolder).arg(m_queue.size()));
    }
    return CreateResult::started(transcode.sFolder, bWaits);
}

CreateResult CreateHandler::create(const QHash<QString, QString> &hParams)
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
    return startOrQueue(Transcode{sFile, sFolder, hParams.value(QStringLiteral("sout")), nullptr}, bWaits);
}

bool CreateHandler::start(const Transcode &transcode)
{
    if (transcode.pSeekable) {
        transcode.pSeekable->start();
        Progress &progress = m_hProgress[transcode.sFolder];
        progress.iBytes = outputBytes(transcode.sFolder);
        progress.since.start();
        return !transcode.pSeekable->hasEnded();
    }
    auto *pEncoder = new VLCEncoder(this, m_settings.iProcessTimeoutMs, m_settings.iShutdownGraceMs,
                                    m_settings.iLandlockAbi);
    connect(pEncoder, &VLCEncoder::sigEncodingDone, this, &CreateHandler::slotEncodingDone);
    // A slot is free once every process of the transcode has gone.
    connect(pEncoder, &VLCEncoder::sigEnded, this, &CreateHandler::startQueued);
    if (pEncoder->startEncoding(transcode.sFile, transcode.sFolder, transcode.sChain)) {
        Progress &progress = m_hProgress[transcode.sFolder];
        progress.iBytes = outputBytes(transcode.sFolder);
        progress.since.start();
        return true;
    }
    delete pEncoder;
    return false;
}

void CreateHandler::startQueued()
{
    // While the disk is short of space, queued transcodes wait for the next
    // look at it.
    while (!m_bClosing && !m_queue.isEmpty() && runningCount() < qMax(1, m_settings.iMaxTranscodes)
           && freeBytes() >= minFreeBytes()) {
        const Transcode transcode = m_queue.takeFirst();
        if (!start(transcode)) {
            TranscodeState::writeFailure(transcode.sFolder, StartFailedReason);
            Logger::error(QStringLiteral("ENCODER transcode failed in %1: could not start").arg(transcode.sFolder));
        }
    }
}

// A stopped transcode holds its slot until its last process has gone.
int CreateHandler::runningCount() const
{
    return int(encoders().size() + seekables().size());
}

QList<SeekableTranscode *> CreateHandler::seekables(bool bQueuedToo) const
{
    QList<SeekableTranscode *> result;
    const QList<SeekableTranscode *> children = findChildren<SeekableTranscode *>(QString(), Qt::FindDirectChildrenOnly);
    for (SeekableTranscode *pSeekable : children) {
        if (!pSeekable->hasEnded() && (bQueuedToo || pSeekable->isStarted()))
            result.append(pSeekable);
    }
    return result;
}

QList<VLCEncoder *> CreateHandler::encoders() const
{
    QList<VLCEncoder *> result;
    const QList<VLCEncoder *> children = findChildren<VLCEncoder *>(QString(), Qt::FindDirectChildrenOnly);
    for (VLCEncoder *pEncoder : children) {
        if (!pEncoder->hasEnded())
            result.append(pEncoder);
    }
    return result;
}

QStringList CreateHandler::queuedFolders() const
{
    QStringList folders;
    for (const Transcode &transcode : m_queue)
        folders << transcode.sFolder;
    return folders;
}

void CreateHandler::probeDuration(const QString &sFile, const QString &sFolder)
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

void CreateHandler::slotEncodingDone(const QString &sFolder, int iExitCode, bool bKilled)
{
    m_hProgress.remove(sFolder);
    QString sReason;
    if (m_hEndReasons.contains(sFolder))
        sReason = m_hEndReasons.take(sFolder);
    else if (bKilled)
        sReason = QStringLiteral("VLC was killed");
    else if (iExitCode > 128)
        sReason = QStringLiteral("VLC was killed by signal %1").arg(iExitCode - 128);
    else if (iExitCode != 0)
        sReason = QStringLiteral("VLC ended with code %1").arg(iExitCode);
    else if (const QString sError = writeError(sFolder); !sError.isEmpty())
        sReason = QStringLiteral("VLC could not write: %1").arg(sError);
    else if (!hasCompletePlaylist(sFolder))
        sReason = QStringLiteral("VLC ended without a complete playlist");

    // A folder being deleted records nothing; it is about to go.
    if (!sReason.isEmpty() && QFileInfo(sFolder).isDir()) {
        TranscodeState::writeFailure(sFolder, sReason);
        Logger::error(QStringLiteral("ENCODER transcode failed in %1: %2").arg(sFolder, sReason));
    }
}

qint64 CreateHandler::freeBytes() const
{
    const QStorageInfo storage(m_settings.sRootFolder);
    return storage.isValid() ? storage.bytesAvailable() : 0;
}

qint64 CreateHandler::minFreeBytes() const
{
    return m_settings.iMinFreeMB * 1024 * 1024;
}

void CreateHandler::checkDiskSpace()
{
    if (runningCount() > 0 && freeBytes() < minFreeBytes() / 4) {
        // Every transcode on the root's disk stops before the disk is full;
        // what is already transcoded stays.
        const QList<VLCEncoder *> running = encoders();
        for (VLCEncoder *pEncoder : running) {
            if (!pEncoder->isRunning() || m_hEndReasons.contains(pEncoder->destinationFolder()))
                continue;
            m_hEndReasons.insert(pEncoder->destinationFolder(), QStringLiteral("disk full"));
            pEncoder->stop();
        }
        const QList<SeekableTranscode *> seekableRuns = seekables();
        for (SeekableTranscode *pSeekable : seekableRuns)
            pSeekable->stop(QStringLiteral("disk full"));
        return;
    }
    startQueued();
}

void CreateHandler::checkProgress()
{
    const QList<VLCEncoder *> running = encoders();
    for (VLCEncoder *pEncoder : running) {
        const QString sFolder = pEncoder->destinationFolder();
        if (!pEncoder->isRunning() || m_hEndReasons.contains(sFolder) || !hasStalled(sFolder))
            continue;
        m_hEndReasons.insert(sFolder, NoProgressReason);
        pEncoder->stop();
    }
    const QList<SeekableTranscode *> seekableRuns = seekables();
    for (SeekableTranscode *pSeekable : seekableRuns) {
        const QString sFolder = pSeekable->folder();
        if (!hasStalled(sFolder))
            continue;
        m_hProgress.remove(sFolder);
        pSeekable->stop(NoProgressReason);
    }
}

bool CreateHandler::hasStalled(const QString &sFolder)
{
    if (!m_hProgress.contains(sFolder))
        return false;
    Progress &progress = m_hProgress[sFolder];
    const qint64 iBytes = outputBytes(sFolder);
    if (iBytes != progress.iBytes) {
        progress.iBytes = iBytes;
        progress.since.start();
        return false;
    }
    if (!progress.since.hasExpired(m_settings.iNoProgressMs))
        return false;
    Logger::error(QStringLiteral("ENCODER no output for %1 ms in %2, stopping it")
                      .arg(QString::number(m_settings.iNoProgressMs), sFolder));
    return true;
}

CreateResult CreateHandler::fail(CreateResult::Outcome outcome, const QString &sReason, const QString &sFolder)
{
    Logger::error(
        QStringLiteral("CREATE failed in %1: %2").arg(sFolder.isEmpty() ? m_settings.sRootFolder : sFolder, sReason));
    if (!sFolder.isEmpty())
        QDir(sFolder).removeRecursively();
    return CreateResult::failed(outcome, sReason);
}

bool CreateHandler::createTargetFolder(const QString &sPath)
{
    Logger::debug(QStringLiteral("CREATE into folder %1").arg(sPath));
    // One new folder directly below the root; an existing one is never reused.
    return QDir().mkdir(sPath);
}

bool CreateHandler::writeParamsFile(QString sFolder, QHash<QString, QString> hParams)
{
    Logger::debug(QStringLiteral("CREATE write params %1").arg(sFolder + MovieFolder::ParamsFile));
    return MovieFolder::writeParams(sFolder, hParams);
}

void CreateHandler::stopTranscode(const QString &sFolder)
{
    const QString sClean = QDir::cleanPath(sFolder);
    for (qsizetype i = m_queue.size() - 1; i >= 0; --i) {
        if (QDir::cleanPath(m_queue.at(i).sFolder) == sClean)
            m_queue.removeAt(i);
    }
    const QList<VLCEncoder *> running = encoders();
    for (VLCEncoder *pEncoder : running) {
        if (QDir::cleanPath(pEncoder->destinationFolder()) != sClean)
            continue;
        // Once the shell has ended, its end has been recorded already.
        if (pEncoder->isRunning())
            m_hEndReasons.insert(pEncoder->destinationFolder(), QString());
        m_hProgress.remove(pEncoder->destinationFolder());
        pEncoder->stop();
    }
    const QList<SeekableTranscode *> seekableRuns = seekables(true);
    for (SeekableTranscode *pSeekable : seekableRuns) {
        if (QDir::cleanPath(pSeekable->folder()) != sClean)
            continue;
        m_hProgress.remove(pSeekable->folder());
        pSeekable->stop(QString());
    }
}

void CreateHandler::whenEnded(const QString &sFolder, QObject *pContext, std::function<void()> onEnded)
{
    QObject *pGuard = pContext ? pContext : this;
    const QString sClean = QDir::cleanPath(sFolder);
    QList<VLCEncoder *> pending;
    const QList<VLCEncoder *> running = encoders();
    for (VLCEncoder *pEncoder : running) {
        if (QDir::cleanPath(pEncoder->destinationFolder()) == sClean)
            pending.append(pEncoder);
    }
    QList<SeekableTranscode *> pendingSeekables;
    const QList<SeekableTranscode *> seekableRuns = seekables(true);
    for (SeekableTranscode *pSeekable : seekableRuns) {
        if (QDir::cleanPath(pSeekable->folder()) == sClean)
            pendingSeekables.append(pSeekable);
    }
    if (pending.isEmpty() && pendingSeekables.isEmpty()) {
        QMetaObject::invokeMethod(pGuard, std::move(onEnded), Qt::QueuedConnection);
        return;
    }
    // One call, once the last of them has ended.
    auto pRemaining = std::make_shared<qsizetype>(pending.size() + pendingSeekables.size());
    auto pOnEnded = std::make_shared<std::function<void()>>(std::move(onEnded));
    for (SeekableTranscode *pSeekable : std::as_const(pendingSeekables)) {
        connect(
            pSeekable, &SeekableTranscode::ended, pGuard,
            [pRemaining, pOnEnded] {
                if (--*pRemaining == 0)
                    (*pOnEnded)();
            },
            Qt::SingleShotConnection);
    }
    for (VLCEncoder *pEncoder : std::as_const(pending)) {
        connect(
            pEncoder, &VLCEncoder::sigEnded, pGuard,
            [pRemaining, pOnEnded] {
                if (--*pRemaining == 0)
                    (*pOnEnded)();
            },
            Qt::SingleShotConnection);
    }
}

CreateResult CreateHandler::createFromPreset(const QString &sFile, const QString &sPreset, int iAudio, int iBurnSubtitle)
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

    auto *pSeekable = new SeekableTranscode(sFile, sFolder, preset, m_settings, this);
    // A stream the input does not have fails the transcode at planning.
    pSeekable->chooseStreams(qMax(-1, iAudio), qMax(-1, iBurnSubtitle));
    // A slot is free once its ffmpeg has gone.
    // One that ends while it waits (its input is no video, or it is
    // deleted) leaves the queue at once; a slot is free once its ffmpeg has
    // gone.
    connect(pSeekable, &SeekableTranscode::ended, this, [this, pSeekable] {
        if (m_bClosing)
            return;
        m_queue.removeIf([pSeekable](const Transcode &transcode) { return transcode.pSeekable == pSeekable; });
    });
    connect(
        pSeekable, &SeekableTranscode::ended, this,
        [this, sFolder] {
            m_hProgress.remove(sFolder);
            startQueued();
        },
        Qt::QueuedConnection);
    // The plan is made at once, also while the movie waits for its slot, so
    // that the web player can show the whole movie.
    pSeekable->makePlan();
    const CreateResult result = startOrQueue(Transcode{sFile, sFolder, QString(), pSeekable}, bWaits);
    if (!result.isStarted())
        delete pSeekable;
    return result;
}

SeekableTranscode *CreateHandler::seekable(const QString &sFolder) const
{
    const QString sClean = QDir::cleanPath(sFolder);
    const QList<SeekableTranscode *> seekableRuns = seekables(true);
    for (SeekableTranscode *pSeekable : seekableRuns) {
        if (QDir::cleanPath(pSeekable->folder()) == sClean)
            return pSeekable;
    }
    return nullptr;
}
