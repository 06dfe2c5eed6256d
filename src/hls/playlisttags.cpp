#include "hls/playlisttags.h"

namespace {

// A key that no tag from a request line can be: those never hold a line feed.
const QString kLongTagKey = QStringLiteral("\n(long tag)");

} // namespace

PlaylistTags::PlaylistTags()
    : m_counts(MaxEntries)
{
}

int PlaylistTags::count(const QString &sTag)
{
    const QString sKey = sTag.size() > MaxTagLength ? kLongTagKey : sTag.isNull() ? QString(QLatin1String("")) : sTag;
    if (int *pCount = m_counts.object(sKey))
        return ++*pCount;
    m_counts.insert(sKey, new int(0));
    return 0;
}
