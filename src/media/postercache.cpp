#include "media/postercache.h"

#include "core/logger.h"

#include "media/moviepictures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <sys/resource.h>
#include <unistd.h>

PosterCache::PosterCache(const QString &sFolder, QObject *parent, int iMaxFiles, qint64 iMaxBytes, int iParallel)
    : QObject(parent)
    , m_sFolder(QDir::cleanPath(sFolder))
    , m_iMaxFiles(iMaxFiles)
    , m_iMaxBytes(iMaxBytes)
{
    m_pool.setMaxThreadCount(qMax(1, iParallel));
}

PosterCache::~PosterCache()
{
    // Posters not started yet are dropped; those being made end within
    // their time limit. Their finished() calls die with this object.
    m_pool.clear();
    m_pool.waitForDone();
}

QString PosterCache::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/posters");
}

QString PosterCache::posterPath(const QString &sInput) const
{
    const QFileInfo info(sInput);
    const QString sCanonical = info.canonicalFilePath();
    if (sCanonical.isEmpty() || !info.isFile())
        return QString();
    const QByteArray key = sCanonical.toUtf8() + '\n' + QByteArray::number(info.size()) + '\n'
        + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
    return m_sFolder + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".jpg");
}

bool PosterCache::inCache(const QString &sOutput) const
{
    return QFileInfo(sOutput).absolutePath() == m_sFolder;
}

QString PosterCache::failureMarker(const QString &sOutput) const
{
    return sOutput + FailedSuffix;
}

bool PosterCache::hasFailed(const QString &sOutput) const
{
    if (m_failed.contains(sOutput))
        return true;
    return inCache(sOutput) && QFileInfo::exists(failureMarker(sOutput));
}

bool PosterCache::isMaking(const QString &sOutput) const
{
    return m_making.contains(sOutput);
}

void PosterCache::make(const QString &sInput, const QString &sOutput)
{
    if (m_making.contains(sOutput))
        return;
    if (hasFailed(sOutput)) {
        // Asking again costs nothing, and still gets its answer.
        QMetaObject::invokeMethod(
            this, [this, sOutput]() { Q_EMIT finished(sOutput, false); }, Qt::QueuedConnection);
        return;
    }
    m_making.insert(sOutput);
    m_pool.start([this, sInput, sOutput]() { makeNow(sInput, sOutput); });
}

void PosterCache::makeNow(const QString &sInput, const QString &sOutput)
{
    // Decoding yields to the event loop's thread: on a busy machine a
    // screen of posters must not delay the answers to phones. Linux keeps
    // a nice value per thread.
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), WorkerNice);
    const int iAtOnce = ++m_iAtOnce;
    int iMost = m_iMostAtOnce.load();
    while (iAtOnce > iMost && !m_iMostAtOnce.compare_exchange_weak(iMost, iAtOnce)) {
    }

    const bool bCache = inCache(sOutput);
    if (bCache)
        QDir().mkpath(m_sFolder);
    // A poster that could not be written (a full disk) is not the input's
    // fault: it is not remembered as failed, and the next request tries again.
    QString sWriteError;
    const bool bMade = MoviePictures::writePoster(sInput, sOutput, &sWriteError);
    if (bCache) {
        if (!bMade && sWriteError.isEmpty()) {
            QFile marker(failureMarker(sOutput));
            if (marker.open(QIODevice::WriteOnly))
                marker.close();
        }
        evict();
    }
    --m_iAtOnce;
    // Queued to the object's thread; the destructor waits for this worker,
    // so the object is still there when it is posted.
    QMetaObject::invokeMethod(
        this, [this, sOutput, bMade, sWriteError]() { done(sOutput, bMade, sWriteError); }, Qt::QueuedConnection);
}

void PosterCache::done(const QString &sOutput, bool bMade, const QString &sWriteError)
{
    m_making.remove(sOutput);
    if (!sWriteError.isEmpty())
        Logger::error(MoviePictures::unwrittenText(QStringLiteral("poster"), sWriteError));
    else if (!bMade && !inCache(sOutput))
        m_failed.insert(sOutput);
    Q_EMIT finished(sOutput, bMade);
}

void PosterCache::evict()
{
    QMutexLocker lock(&m_evictMutex);
    // Newest first; what lies beyond either bound goes. A poster being
    // written (WholeFile's temporary name) is not one of them.
    const QStringList kinds {QStringLiteral("*.jpg"), QLatin1Char('*') + FailedSuffix};
    const QFileInfoList files = QDir(m_sFolder).entryInfoList(kinds, QDir::Files, QDir::Time);
    int iFiles = 0;
    qint64 iBytes = 0;
    for (const QFileInfo &file : files) {
        ++iFiles;
        iBytes += file.size();
        if (iFiles > m_iMaxFiles || iBytes > m_iMaxBytes)
            QFile::remove(file.absoluteFilePath());
    }
}
