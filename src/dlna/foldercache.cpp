/*
 * Answers a folder's listing from memory while the directory's stamp holds, and otherwise reads it
 * anew and compares the result with what was kept. The comparison, not the stamp, decides whether
 * the update IDs rise, so touching a folder without changing what players see costs a read but
 * signals nothing. The caller owns the system update ID and passes it in on each call.
 */
#include "dlna/foldercache.h"

#include "api/browseapiendpoint.h"
#include "core/pathguard.h"
#include "library/folderlisting.h"

#include <QFile>

#include <sys/stat.h>
#include <time.h>

namespace {

// A change this close to the read may share its stamp with a later one: the
// file system's clock moves in ticks, not nanoseconds.
constexpr qint64 RecentNs = 2'000'000'000;

qint64 timeNs(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

FolderCache::FolderCache(LinkCheck linkCheck)
    : m_linkCheck(std::move(linkCheck))
{
}

// When stat fails the stamp keeps its -1 fields and the folder counts as recent, so it is not
// served from memory.
FolderCache::Stamp FolderCache::stampOf(const QString &sFolder, bool *pbRecent)
{
    Stamp stamp;
    struct stat status {};
    *pbRecent = true;
    if (::stat(QFile::encodeName(sFolder).constData(), &status) != 0)
        return stamp;
    stamp.iDevice = qint64(status.st_dev);
    stamp.iInode = qint64(status.st_ino);
    stamp.iModifiedNs = timeNs(status.st_mtim);
    stamp.iChangedNs = timeNs(status.st_ctim);
    // The later of the two times counts: a change 1.5 s ago is recent, one 2.5 s ago is not. A
    // time in the future gives a negative age and is recent too.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    *pbRecent = timeNs(now) - qMax(stamp.iModifiedNs, stamp.iChangedNs) < RecentNs;
    return stamp;
}

FolderCache::Listing FolderCache::read(const QString &sFolder, bool *pbHasLinks) const
{
    QList<FolderListing::Entry> entries = FolderListing::read(sFolder);
    FolderListing::sortByName(&entries);
    const QString sPrefix = PathGuard::folderPrefix(sFolder);
    Listing listing;
    *pbHasLinks = false;
    for (const FolderListing::Entry &item : std::as_const(entries)) {
        *pbHasLinks = *pbHasLinks || item.bLink;
        if (item.bFile) {
            const QString sLower = item.sName.toLower();
            if (sLower.endsWith(QLatin1String(".srt")) || sLower.endsWith(QLatin1String(".vtt"))) {
                const QString sStem = sLower.left(sLower.size() - 4);
                // "film.de.srt" enters "film.de" and "film". Without a further dot lastIndexOf()
                // gives -1, for which left() returns the whole stem, so "film.srt" enters just
                // "film".
                listing.subtitleBases.insert(sStem);
                listing.subtitleBases.insert(sStem.left(sStem.lastIndexOf(QLatin1Char('.'))));
            }
        }
        const bool bVideo = item.bFile && BrowseApiEndpoint::isVideoName(item.sName);
        if (!item.bFolder && !bVideo)
            continue;
        const QString sPath = sPrefix + item.sName;
        // A link is shown only when it stays within what is shared.
        if (item.bLink && !m_linkCheck(sPath))
            continue;
        (item.bFolder ? listing.folders : listing.files).append(sPath);
    }
    return listing;
}

void FolderCache::dropLeastRecent()
{
    auto oldest = m_kept.begin();
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->iLastUse < oldest->iLastUse)
            oldest = it;
    }
    if (oldest != m_kept.end())
        m_kept.erase(oldest);
}

// The reference points into the cache, so use it before the next call, which may replace or drop
// the entry.
const FolderCache::Listing &FolderCache::listing(const QString &sFolder, uint *piSystemUpdateId)
{
    bool bRecent = true;
    // Taken before the read: a change made during the read then leaves an older stamp behind, and
    // the next call reads again.
    const Stamp stamp = stampOf(sFolder, &bRecent);
    auto kept = m_kept.find(sFolder);
    if (kept != m_kept.end() && !kept->bVolatile && kept->stamp == stamp) {
        kept->iLastUse = ++m_iUses;
        return kept->listing;
    }

    bool bHasLinks = false;
    Listing fresh = read(sFolder, &bHasLinks);
    if (kept == m_kept.end()) {
        if (m_kept.size() >= MaxFolders)
            dropLeastRecent();
        // A first read is no change: with the system ID at 7 the folder gets 7. If it later
        // differs, both become 8. A folder dropped and read again counts as new.
        fresh.iUpdateId = *piSystemUpdateId;
        kept = m_kept.insert(sFolder, Kept{});
    } else if (fresh.folders == kept->listing.folders && fresh.files == kept->listing.files
               && fresh.subtitleBases == kept->listing.subtitleBases) {
        fresh.iUpdateId = kept->listing.iUpdateId;
    } else {
        fresh.iUpdateId = ++*piSystemUpdateId;
    }
    kept->stamp = stamp;
    kept->bVolatile = bRecent || bHasLinks || stamp.iInode < 0;
    kept->iLastUse = ++m_iUses;
    kept->listing = std::move(fresh);
    return kept->listing;
}
