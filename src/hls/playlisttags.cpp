#include "hls/playlisttags.h"

int PlaylistTags::count(const QString &sTag)
{
    const QString sKey = sTag.isNull() ? QString(QLatin1String("")) : sTag;
    auto it = m_hCounts.find(sKey);
    if (it == m_hCounts.end())
        it = m_hCounts.insert(sKey, 0);
    else
        ++it.value();
    return it.value();
}
