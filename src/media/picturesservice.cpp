#include "media/picturesservice.h"

#include "core/logger.h"
#include "library/moviefiles.h"
#include "media/moviepictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// A picture that could not be written (a full disk): the movie goes on
// without it. Logged on the application's thread, as every log line is.
void logUnwritten(const QString &sWhat, const QString &sWriteError)
{
    const QString sLine = MoviePictures::unwrittenText(sWhat, sWriteError);
    if (QCoreApplication *pApplication = QCoreApplication::instance())
        QMetaObject::invokeMethod(pApplication, [sLine] { Logger::error(sLine); }, Qt::QueuedConnection);
}

} // namespace

PicturesService::PicturesService()
{
    m_pool.setMaxThreadCount(1);
}

PicturesService::~PicturesService()
{
    endAll();
}

void PicturesService::make(const QString &sInput, const QString &sFolder, double dDuration)
{
    const auto pCancelled = std::make_shared<std::atomic_bool>(false);
    {
        const QMutexLocker locker(&m_mutex);
        // The flags that no task holds any more are of no use.
        m_hCancelled.removeIf([](const auto &entry) { return entry.value().use_count() == 1; });
        // A folder has one movie's pictures at a time.
        if (const std::shared_ptr<std::atomic_bool> pEarlier = m_hCancelled.value(QDir::cleanPath(sFolder)))
            pEarlier->store(true);
        m_hCancelled.insert(QDir::cleanPath(sFolder), pCancelled);
    }
    const auto goOn = [pCancelled, sFolder] { return !pCancelled->load() && QFileInfo(sFolder).isDir(); };
    m_pool.start([goOn, sInput, sFolder, dDuration] {
        // What a run made before stays: a later run makes only what is
        // missing.
        const QString sPoster = MovieFiles::path(sFolder, MovieFiles::Poster);
        QString sWriteError;
        if (goOn() && !QFileInfo::exists(sPoster) && !MoviePictures::writePoster(sInput, sPoster, &sWriteError)
            && !sWriteError.isEmpty())
            logUnwritten(QStringLiteral("poster"), sWriteError);
        sWriteError.clear();
        if (goOn() && !QFileInfo::exists(MovieFiles::path(sFolder, MovieFiles::Thumbnails))
            && !MoviePictures::writeThumbnails(sInput, sFolder, dDuration, nullptr, goOn, &sWriteError)
            && !sWriteError.isEmpty())
            logUnwritten(QStringLiteral("thumbnails"), sWriteError);
    });
}

void PicturesService::cancel(const QString &sFolder)
{
    const QMutexLocker locker(&m_mutex);
    if (const std::shared_ptr<std::atomic_bool> pCancelled = m_hCancelled.take(QDir::cleanPath(sFolder)))
        pCancelled->store(true);
}

void PicturesService::endAll()
{
    {
        const QMutexLocker locker(&m_mutex);
        for (const std::shared_ptr<std::atomic_bool> &pCancelled : std::as_const(m_hCancelled))
            pCancelled->store(true);
        m_hCancelled.clear();
    }
    // Each task ends before its next frame.
    m_pool.waitForDone();
}
