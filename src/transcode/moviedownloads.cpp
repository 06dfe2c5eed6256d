/*
 * Keeps at most one ffmpeg run per movie folder and remembers why the last one failed. prepare()
 * answers from the running table or the disk before it starts a maker; the maker's end signal
 * leads to finish(), which publishes or cleans up and then emits ended(). Both tables are keyed by
 * the cleaned folder path.
 */
#include "transcode/moviedownloads.h"

#include "core/logger.h"
#include "library/moviefiles.h"
#include "transcode/downloadmaker.h"

#include <QDir>
#include <QFileInfo>

MovieDownloads::MovieDownloads(const TranscodeSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
}

MovieDownloads::State MovieDownloads::prepare(const QString &sFolder, QString *pReason)
{
    const QString sClean = QDir::cleanPath(sFolder);
    // Cleaning makes "/movies/a/" and "/movies/a" one key. The table holds QPointers, so an entry
    // whose maker has been destroyed reads as null and does not block a new run.
    if (m_running.value(sClean))
        return State::Making;
    const QFileInfo download(MovieFiles::path(sClean, MovieFiles::Download));
    if (download.isFile() && !download.isSymLink())
        return State::Ready;
    auto *pMaker = new DownloadMaker(this, m_settings.iProcessTimeoutMs, m_settings.iShutdownGraceMs,
                                     m_settings.iLandlockAbi);
    // The lambda captures the cleaned path so that finish() removes the very key inserted below.
    connect(pMaker, &ConfinedProcess::sigEncodingDone, this,
            [this, sClean](const QString &, int iExitCode, bool bKilled) { finish(sClean, iExitCode, bKilled); });
    if (!pMaker->start(sClean)) {
        delete pMaker;
        const QString sReason = QStringLiteral("ffmpeg could not be started");
        m_hFailures.insert(sClean, sReason);
        if (pReason)
            *pReason = sReason;
        return State::Failed;
    }
    // The old failure is dropped only once a new run has started; until then failure() still
    // reports it. A recorded failure does not prevent another try.
    m_hFailures.remove(sClean);
    m_running.insert(sClean, pMaker);
    return State::Making;
}

void MovieDownloads::finish(const QString &sFolder, int iExitCode, bool bKilled)
{
    // The entry goes before ended() is emitted, so a slot that calls prepare() doesn't find the
    // finished run still listed.
    m_running.remove(sFolder);
    QString sReason;
    bool bMade = false;
    if (bKilled || iExitCode != 0)
        sReason = bKilled ? QStringLiteral("ffmpeg was ended") : QStringLiteral("ffmpeg failed with exit code %1").arg(iExitCode);
    else
        bMade = DownloadMaker::publish(sFolder, &sReason);
    if (bMade) {
        Logger::info(QStringLiteral("ENCODER download made for %1").arg(sFolder));
    } else {
        // A killed or failed run can leave a partial temporary file behind.
        QFile::remove(MovieFiles::path(sFolder, DownloadMaker::temporaryName()));
        Logger::error(QStringLiteral("ENCODER download of %1 failed: %2").arg(sFolder, sReason));
        m_hFailures.insert(sFolder, sReason);
    }
    emit ended(sFolder, bMade);
}

void MovieDownloads::stop(const QString &sFolder)
{
    // The entry stays in the table here; finish() takes it out when the run reports its end.
    if (DownloadMaker *pMaker = m_running.value(QDir::cleanPath(sFolder)))
        pMaker->stop();
}

ConfinedProcess *MovieDownloads::running(const QString &sFolder) const
{
    return m_running.value(QDir::cleanPath(sFolder));
}

QList<ConfinedProcess *> MovieDownloads::processes() const
{
    QList<ConfinedProcess *> runs;
    for (const QPointer<DownloadMaker> &pMaker : m_running) {
        if (pMaker)
            runs << pMaker;
    }
    return runs;
}
