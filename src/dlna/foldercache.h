#ifndef FOLDERCACHE_H
#define FOLDERCACHE_H

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

// The children that UPnP AV players see in a shared folder (its subfolders,
// then its video files, each by name as Browse sorts them) and the names
// that could be sidecar subtitles, read once and kept while the directory
// stays as it was: players page through a large folder one Browse at a
// time, and a page then costs no directory read and no sort.
//
// A folder is read again when its directory's stamp (inode, modification
// and change times) differs, when it changed so recently that a second
// change could carry the same stamp, and when it holds links (what a link
// leads to can change without a change in the folder). Each time a folder's
// listing is found changed, its update ID becomes the next system update ID.
// Used from the event loop only.
class FolderCache
{
public:
    struct Listing
    {
        // Full paths, sorted by name.
        QList<QString> folders;
        QList<QString> files;
        // "film" for "film.srt" and "film.de.srt": lower case, so that a
        // video's lower-case base name finds the subtitles it may have.
        QSet<QString> subtitleBases;
        // The container's update ID: what changed it last.
        uint iUpdateId = 0;
    };

    // Whether a link's path may be shown (it stays within what is shared).
    using LinkCheck = std::function<bool(const QString &sPath)>;

    // Folders kept at most; past that, the least recently browsed goes.
    static constexpr int MaxFolders = 64;

    explicit FolderCache(LinkCheck linkCheck);

    // The folder's listing; *piSystemUpdateId is raised when the folder is
    // found changed since it was last read.
    const Listing &listing(const QString &sFolder, uint *piSystemUpdateId);

private:
    struct Stamp
    {
        qint64 iDevice = -1;
        qint64 iInode = -1;
        qint64 iModifiedNs = -1;
        qint64 iChangedNs = -1;
        bool operator==(const Stamp &other) const
        {
            return iDevice == other.iDevice && iInode == other.iInode && iModifiedNs == other.iModifiedNs
                && iChangedNs == other.iChangedNs;
        }
    };

    struct Kept
    {
        Stamp stamp;
        // The stamp may not tell the next change from this one: read again.
        bool bVolatile = true;
        quint64 iLastUse = 0;
        Listing listing;
    };

    static Stamp stampOf(const QString &sFolder, bool *pbRecent);
    Listing read(const QString &sFolder, bool *pbHasLinks) const;
    void dropLeastRecent();

    LinkCheck m_linkCheck;
    QHash<QString, Kept> m_kept;
    quint64 m_iUses = 0;
};

#endif // FOLDERCACHE_H
