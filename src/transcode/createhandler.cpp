#include "transcode/createhandler.h"

#include "core/jsonstring.h"
#include "core/logger.h"
#include "core/pathguard.h"
#include "core/settings.h"
#include "library/moviefolder.h"
#include "library/transcodestate.h"
#include "transcode/chaincheck.h"
#include "transcode/mediaprobe.h"
#include "transcode/vlcencoder.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSettings>
#include <QStorageInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

const QString CreateHandler::StartedBody = QStringLiteral("{\"result\":\"encoding started\"}");
const QString CreateHandler::NotFoundBody = QStringLiteral("{\"errorMessage\":\"Couldn't find file\"}");
const QString CreateHandler::NotRegularReason = QStringLiteral("Not a regular file");
const QString CreateHandler::QueueFullReason = QStringLiteral("Too many movies are waiting");
const QString CreateHandler::NoProgressReason = QStringLiteral("no progress");

int CreateHandler::s_iDiskCheckIntervalMs = 5000;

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

CreateHandler::CreateHandler(QString sRootFolder, QObject *parent, int iNoProgressMs)
    : QObject(parent)
    , m_sRootFolder(sRootFolder)
    , m_iMaxTranscodes(qMax(1, QSettings().value(SettingsKey::MaxTranscodes, defaultMaxTranscodes()).toInt()))
    , m_pDiskTimer(new QTimer(this))
    , m_iNoProgressMs(iNoProgressMs)
    , m_pProgressTimer(new QTimer(this))
    , m_iMaxQueued(qMax(0, QSettings().value(SettingsKey::MaxQueued, DefaultMaxQueued).toInt()))
    , m_bClosing(false)
{
    connect(m_pDiskTimer, &QTimer::timeout, this, &CreateHandler::checkDiskSpace);
    m_pDiskTimer->start(s_iDiskCheckIntervalMs);
    connect(m_pProgressTimer, &QTimer::timeout, this, &CreateHandler::checkProgress);
    m_pProgressTimer->start(progressCheckMs(m_iNoProgressMs));
}

// The encoders are children. Their transcodes are ended together first, so
// that stopping the service waits once, not once per encoder. Nothing
// resumes them at the next start: they are recorded as failed, and so are
// the movies still waiting in the queue.
CreateHandler::~CreateHandler()
{
    m_bClosing = true;
    const QList<VLCEncoder *> encoders = findChildren<VLCEncoder *>(QString(), Qt::FindDirectChildrenOnly);
    for (VLCEncoder *pEncoder : encoders) {
        if (!m_hEndReasons.contains(pEncoder->destinationFolder()))
            m_hEndReasons.insert(pEncoder->destinationFolder(), QStringLiteral("The service stopped during the transcode"));
    }
    VLCEncoder::endAll(encoders);
    for (const Transcode &transcode : std::as_const(m_queue))
        TranscodeState::writeFailure(transcode.sFolder, QStringLiteral("The service stopped before the transcode started"));
}

void CreateHandler::setDiskCheckIntervalForTesting(int iMs)
{
    s_iDiskCheckIntervalMs = iMs;
}

QString CreateHandler::errorBody(const QString &sReason)
{
    return QStringLiteral("{\"errorMessage\":\"%1\"}").arg(JsonString::escape(sReason));
}

QString CreateHandler::createMovie(const QHash<QString, QString> &hParams)
{
    const QString sFile = hParams.value(QStringLiteral("file"));
    Logger::info(QStringLiteral("CREATE file %1").arg(Logger::clientText(sFile)));

    // A root that was removed while the service runs is made again; one that
    // is not an absolute path to a folder takes no movie.
    if (QDir::isAbsolutePath(m_sRootFolder) && !QFileInfo::exists(m_sRootFolder))
        QDir().mkpath(m_sRootFolder);
    if (!PathGuard::isUsableRoot(m_sRootFolder))
        return fail(QStringLiteral("The root folder is not usable"), QString());

    // No file at all is a file that is not found, as it always was.
    const QString sInputProblem = sFile.isEmpty() ? QString() : ChainCheck::checkInput(sFile);
    if (!sInputProblem.isEmpty()) {
        Logger::error(QStringLiteral("CREATE refused %1: %2").arg(Logger::clientText(sFile), sInputProblem));
        return errorBody(sInputProblem);
    }

    // Files and folders alike.
    if (!QFileInfo::exists(sFile)) {
        Logger::error(QStringLiteral("CREATE file no found %1").arg(Logger::clientText(sFile)));
        return NotFoundBody;
    }
    // VLC would read a FIFO, a device or a file of /proc for ever.
    if (!PathGuard::isRegularInput(sFile)) {
        Logger::error(QStringLiteral("CREATE refused %1: %2").arg(Logger::clientText(sFile), NotRegularReason));
        return errorBody(NotRegularReason);
    }

    // The folder's name goes into the chain's quoted values, so it holds
    // none of the characters that the chain's syntax treats specially. The
    // chain is checked with that folder in it, before the folder exists.
    const QString sBase = ChainCheck::safeFolderName(QFileInfo(sFile).completeBaseName());
    const QString sPlannedFolder = MovieFolder::uniqueFolderPath(m_sRootFolder, sBase);
    QString sChain = hParams.value(QStringLiteral("sout"));
    sChain.replace(MovieFolder::DestinationMarker, sPlannedFolder);
    const QString sChainProblem = ChainCheck::checkChain(sChain, sPlannedFolder);
    if (!sChainProblem.isEmpty()) {
        Logger::error(QStringLiteral("CREATE refused chain %1: %2").arg(Logger::clientText(sChain), sChainProblem));
        return errorBody(sChainProblem);
    }

    if (freeBytes() < minFreeBytes()) {
        Logger::error(QStringLiteral("CREATE refused %1: less than %2 MB free in %3")
                          .arg(Logger::clientText(sFile), QString::number(minFreeBytes() / (1024 * 1024)), m_sRootFolder));
        return errorBody(QStringLiteral("Not enough free disk space"));
    }

    const bool bWaits = runningCount() >= m_iMaxTranscodes || !m_queue.isEmpty();
    if (bWaits && m_queue.size() >= m_iMaxQueued) {
        Logger::error(QStringLiteral("CREATE refused %1: %2 movies are waiting")
                          .arg(Logger::clientText(sFile))
                          .arg(m_queue.size()));
        return errorBody(QueueFullReason);
    }

    const QString sFolder = sPlannedFolder;
    if (!createTargetFolder(sFolder))
        return fail(QStringLiteral("Couldn't create the movie folder"), QString());
    if (!writeParamsFile(sFolder, hParams))
        return fail(QStringLiteral("Couldn't write the movie's files"), sFolder);

    probeDuration(sFile, sFolder);
    const Transcode transcode{sFile, sFolder, hParams.value(QStringLiteral("sout"))};
    if (!bWaits) {
        if (!start(transcode))
            return fail(QStringLiteral("Couldn't start the transcode"), sFolder);
    } else {
        m_queue.append(transcode);
        Logger::info(QStringLiteral("CREATE queued %1, %2 waiting").arg(sFolder).arg(m_queue.size()));
    }
    return StartedBody;
}

bool CreateHandler::start(const Transcode &transcode)
{
    auto *pEncoder = new VLCEncoder(this);
    connect(pEncoder, &VLCEncoder::sigEncodingDone, this, &CreateHandler::slotEncodingDone);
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
    while (!m_bClosing && !m_queue.isEmpty() && runningCount() < m_iMaxTranscodes && freeBytes() >= minFreeBytes()) {
        const Transcode transcode = m_queue.takeFirst();
        if (!start(transcode)) {
            TranscodeState::writeFailure(transcode.sFolder, QStringLiteral("Couldn't start the transcode"));
            Logger::error(QStringLiteral("ENCODER transcode failed in %1: could not start").arg(transcode.sFolder));
        }
    }
}

int CreateHandler::runningCount() const
{
    int iRunning = 0;
    const QList<VLCEncoder *> encoders = findChildren<VLCEncoder *>(QString(), Qt::FindDirectChildrenOnly);
    for (const VLCEncoder *pEncoder : encoders)
        iRunning += pEncoder->isRunning() ? 1 : 0;
    return iRunning;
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
    startQueued();
}

qint64 CreateHandler::freeBytes() const
{
    const QStorageInfo storage(m_sRootFolder);
    return storage.isValid() ? storage.bytesAvailable() : 0;
}

qint64 CreateHandler::minFreeBytes() const
{
    // Read at every look, so that a changed setting applies at once.
    return QSettings().value(SettingsKey::MinFreeMB, DefaultMinFreeMB).toLongLong() * 1024 * 1024;
}

void CreateHandler::checkDiskSpace()
{
    if (runningCount() > 0 && freeBytes() < minFreeBytes() / 4) {
        // Every transcode on the root's disk stops before the disk is full;
        // what is already transcoded stays.
        const QList<VLCEncoder *> encoders = findChildren<VLCEncoder *>(QString(), Qt::FindDirectChildrenOnly);
        for (VLCEncoder *pEncoder : encoders) {
            if (!pEncoder->isRunning())
                continue;
            m_hEndReasons.insert(pEncoder->destinationFolder(), QStringLiteral("disk full"));
            pEncoder->stop();
        }
        return;
    }
    startQueued();
}

void CreateHandler::checkProgress()
{
    const QList<VLCEncoder *> encoders = findChildren<VLCEncoder *>(QString(), Qt::FindDirectChildrenOnly);
    for (VLCEncoder *pEncoder : encoders) {
        const QString sFolder = pEncoder->destinationFolder();
        if (!pEncoder->isRunning() || !m_hProgress.contains(sFolder) || m_hEndReasons.contains(sFolder))
            continue;
        Progress &progress = m_hProgress[sFolder];
        const qint64 iBytes = outputBytes(sFolder);
        if (iBytes != progress.iBytes) {
            progress.iBytes = iBytes;
            progress.since.start();
        } else if (progress.since.hasExpired(m_iNoProgressMs)) {
            Logger::error(QStringLiteral("ENCODER no output for %1 ms in %2, stopping it")
                              .arg(QString::number(m_iNoProgressMs), sFolder));
            m_hEndReasons.insert(sFolder, NoProgressReason);
            pEncoder->stop();
        }
    }
}

QString CreateHandler::fail(const QString &sReason, const QString &sFolder)
{
    Logger::error(QStringLiteral("CREATE failed in %1: %2").arg(sFolder.isEmpty() ? m_sRootFolder : sFolder, sReason));
    if (!sFolder.isEmpty())
        QDir(sFolder).removeRecursively();
    return errorBody(sReason);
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
    const QList<VLCEncoder *> encoders = findChildren<VLCEncoder *>(QString(), Qt::FindDirectChildrenOnly);
    for (VLCEncoder *pEncoder : encoders) {
        if (QDir::cleanPath(pEncoder->destinationFolder()) != sClean)
            continue;
        m_hEndReasons.insert(pEncoder->destinationFolder(), QString());
        pEncoder->stop();
        m_hProgress.remove(pEncoder->destinationFolder());
        delete pEncoder;
    }
}
