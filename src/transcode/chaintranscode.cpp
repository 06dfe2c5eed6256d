#include "transcode/chaintranscode.h"

#include "core/logger.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"
#include "library/transcodestate.h"
#include "transcode/vlcencoder.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A playlist or log is looked at up to this size: enough for any real one.
constexpr qint64 kChainMaxReadBytes = 1024 * 1024;

QByteArray readChainFile(const QString &sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? file.read(kChainMaxReadBytes) : QByteArray();
}

// True when VLC's playlist is finished and names at least one segment.
bool hasCompletePlaylist(const QString &sFolder)
{
    const QByteArray playlist = readChainFile(MovieFiles::path(sFolder, MovieFiles::Playlist));
    return playlist.contains(MovieFolder::EndListTag.toLatin1()) && playlist.contains("#EXTINF:");
}

// The first line of VLC's error log that says a write failed, if any: VLC
// may exit with code 0 after failing to write its output.
QString writeError(const QString &sFolder)
{
    static const QByteArrayList markers = {"No space left", "cannot write", "can't write", "write error",
                                           "failed to write", "Read-only file system"};
    const QList<QByteArray> lines = readChainFile(MovieFiles::path(sFolder, MovieFiles::ErrorLog)).split('\n');
    for (const QByteArray &line : lines) {
        for (const QByteArray &marker : markers) {
            if (line.contains(marker))
                return QString::fromUtf8(line.trimmed().left(200));
        }
    }
    return QString();
}

} // namespace

ChainTranscode::ChainTranscode(const QString &sFile, const QString &sFolder, const QString &sChain,
                               const TranscodeSettings &settings, QObject *parent)
    : Transcode(parent)
    , m_sFile(sFile)
    , m_sChain(sChain)
    , m_settings(settings)
{
    m_sFolder = sFolder;
}

// A running encoder is a child and ends with this object.
ChainTranscode::~ChainTranscode() = default;

bool ChainTranscode::start()
{
    if (m_bStarted || m_bEnded)
        return !m_bEnded;
    m_bStarted = true;
    auto *pEncoder = new VLCEncoder(this, m_settings.iProcessTimeoutMs, m_settings.iShutdownGraceMs,
                                    m_settings.iLandlockAbi);
    connect(pEncoder, &VLCEncoder::sigEncodingDone, this,
            [this](const QString &, int iExitCode, bool bKilled) { encodingDone(iExitCode, bKilled); });
    // The slot is free once every process of the transcode has gone.
    connect(pEncoder, &VLCEncoder::sigEnded, this, &ChainTranscode::encoderGone);
    if (!pEncoder->startEncoding(m_sFile, m_sFolder, m_sChain)) {
        delete pEncoder;
        m_bEnded = true;
        return false;
    }
    m_pEncoder = pEncoder;
    return true;
}

void ChainTranscode::setEndReason(const QString &sReason)
{
    if (sReason.isNull() || !m_endReason)
        m_endReason = sReason;
}

void ChainTranscode::stop(const QString &sReason)
{
    if (m_bEnded)
        return;
    if (!m_pEncoder) {
        // Still waiting for its slot: nothing runs.
        m_bEnded = true;
        Q_EMIT ended();
        deleteLater();
        return;
    }
    // Once the shell has ended, its end has been recorded already; what is
    // left of its group is ended only for the folder's deletion.
    if (!sReason.isNull() && (!m_pEncoder->isRunning() || m_endReason))
        return;
    if (m_pEncoder->isRunning())
        setEndReason(sReason);
    m_pEncoder->stop();
}

void ChainTranscode::endWithService(const QString &sReason)
{
    if (m_pEncoder && m_pEncoder->isRunning() && !m_endReason)
        m_endReason = sReason;
}

QList<ConfinedProcess *> ChainTranscode::processes() const
{
    if (m_pEncoder && !m_pEncoder->hasEnded())
        return {m_pEncoder.data()};
    return {};
}

qint64 ChainTranscode::progress() const
{
    if (!m_pEncoder || !m_pEncoder->isRunning() || m_endReason)
        return -1;
    return Transcode::progress();
}

QString ChainTranscode::failureOf(const QString &sFolder, int iExitCode, bool bKilled)
{
    if (bKilled)
        return QStringLiteral("VLC was killed");
    if (iExitCode > 128)
        return QStringLiteral("VLC was killed by signal %1").arg(iExitCode - 128);
    if (iExitCode != 0)
        return QStringLiteral("VLC ended with code %1").arg(iExitCode);
    if (const QString sError = writeError(sFolder); !sError.isEmpty())
        return QStringLiteral("VLC could not write: %1").arg(sError);
    if (!hasCompletePlaylist(sFolder))
        return QStringLiteral("VLC ended without a complete playlist");
    return QString();
}

void ChainTranscode::encodingDone(int iExitCode, bool bKilled)
{
    const QString sReason = m_endReason ? *m_endReason : failureOf(m_sFolder, iExitCode, bKilled);
    // A folder being deleted records nothing; it is about to go.
    if (!sReason.isEmpty() && QFileInfo(m_sFolder).isDir()) {
        TranscodeState::writeFailure(m_sFolder, sReason);
        Logger::error(QStringLiteral("ENCODER transcode failed in %1: %2").arg(m_sFolder, sReason));
    }
}

void ChainTranscode::encoderGone()
{
    m_pEncoder.clear();
    m_bEnded = true;
    Q_EMIT ended();
    deleteLater();
}
