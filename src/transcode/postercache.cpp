/*
 * Holds the poster folder's path and derives the default one; poster lookups give a null path, and
 * no output is reported as failed or in the making.
 */
#include "transcode/postercache.h"

#include <QStandardPaths>

PosterCache::PosterCache(const QString &sFolder, QObject *parent)
    : QObject(parent)
    , m_sFolder(sFolder)
{
}

PosterCache::~PosterCache() = default;

QString PosterCache::defaultFolder()
{
    // writableLocation() only names the folder, which need not exist yet.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/posters");
}

QString PosterCache::posterPath(const QString &sInput) const
{
    Q_UNUSED(sInput)
    return QString();
}

bool PosterCache::hasFailed(const QString &sOutput) const
{
    Q_UNUSED(sOutput)
    return false;
}

void PosterCache::make(const QString &sInput, const QString &sOutput)
{
    Q_UNUSED(sInput)
    Q_UNUSED(sOutput)
}

bool PosterCache::isMaking(const QString &sOutput) const
{
    Q_UNUSED(sOutput)
    return false;
}
