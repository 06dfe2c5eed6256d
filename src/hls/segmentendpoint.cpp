#include "hls/segmentendpoint.h"

#include "core/logger.h"
#include "core/pathguard.h"
#include "http/httprequest.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a canonical path is the canonical root or lies below it.
bool isAtOrBelow(const QString &sCanonical, const QString &sCanonicalRoot)
{
    if (sCanonical.isEmpty() || sCanonicalRoot.isEmpty())
        return false;
    if (sCanonical == sCanonicalRoot)
        return true;
    const QString sPrefix = PathGuard::folderPrefix(sCanonicalRoot);
    return sCanonical.startsWith(sPrefix);
}


} // namespace

SegmentEndpoint::SegmentEndpoint(const QString &sRootFolder)
    : m_sRootFolder(sRootFolder)
{
}

HttpAnswer SegmentEndpoint::answer(const HttpRequest &request)
{
    // The root folder followed directly by the decoded target; a query part
    // stays part of the file name.
    const QString sFilePath = m_sRootFolder + request.path();

    // The file that is opened is the resolved path that was checked: it lies
    // below the resolved root, so neither ".." nor a link leads out, and it
    // is a regular file, so a FIFO or a device never blocks the server.
    // A movie folder that the owner linked into the root is served from
    // where the link leads; what lies below it must stay inside it.
    const QString sResolved = PathGuard::resolveServed(m_sRootFolder, request.path());
    const QString sLinkedFolder = PathGuard::linkedEntryFolder(m_sRootFolder, request.path());
    if (!sResolved.isNull()
        && isUnfinished(sResolved, QFileInfo(m_sRootFolder).canonicalFilePath(), sLinkedFolder)) {
        Logger::info(QStringLiteral("HTTP segment not finished %1").arg(Logger::clientText(sFilePath)));
        return HttpAnswer::missing();
    }
    auto pFile = std::make_shared<QFile>();
    if (sResolved.isNull() || !PathGuard::openRegularFile(pFile.get(), sResolved)) {
        Logger::error(QStringLiteral("HTTP opening file %1").arg(Logger::clientText(sFilePath)));
        if (sResolved.isNull() && isMissing(request.path(), sLinkedFolder))
            return HttpAnswer::missing();
        return HttpAnswer::dropped();
    }
    return HttpAnswer::segment(pFile, pFile->size(), request.target());
}

// Nothing at all is at the path, not even a broken link, and it would lie
// inside the root: a segment that is not there (yet), as opposed to a path
// that is refused. The path's text, with "." and ".." taken away, must stay
// below the root, and so must the nearest folder on it that exists, or
// below the linked movie folder that the path goes through.
bool SegmentEndpoint::isMissing(const QString &sRelative, const QString &sLinkedFolder) const
{
    if (PathGuard::hasControlCharacters(sRelative) || !PathGuard::isUsableRoot(m_sRootFolder))
        return false;
    const QString sPath = m_sRootFolder + QLatin1Char('/') + sRelative;
    struct stat status {};
    if (::lstat(QFile::encodeName(sPath).constData(), &status) == 0 || errno != ENOENT)
        return false;
    const QString sRoot = QDir::cleanPath(m_sRootFolder);
    const QString sClean = QDir::cleanPath(sPath);
    if (!sClean.startsWith(PathGuard::folderPrefix(sRoot)) || sPath.endsWith(QLatin1Char('/')))
        return false;
    QString sFolder = QFileInfo(sClean).path();
    while (sFolder.size() > sRoot.size() && !QFileInfo::exists(sFolder))
        sFolder = QFileInfo(sFolder).path();
    const QString sCanonicalFolder = QFileInfo(sFolder).canonicalFilePath();
    if (!sLinkedFolder.isEmpty())
        return !sRelative.split(QLatin1Char('/')).contains(QLatin1String("..")) && isAtOrBelow(sCanonicalFolder, sLinkedFolder);
    return isAtOrBelow(sCanonicalFolder, QFileInfo(m_sRootFolder).canonicalFilePath());
}

// A file named like VLC's segments, in a movie folder directly below the
// root (or the folder of a link directly in the root) that a transcode
// writes into (create made it, or VLC's playlist is there), that the
// movie's playlist does not list while the movie is not complete. VLC creates a segment's file empty and fills it while it
// encodes; it lists the segment once the file is closed. Files in a folder
// that the user filled are served as they are.
bool SegmentEndpoint::isUnfinished(const QString &sResolved, const QString &sCanonicalRoot,
                                   const QString &sLinkedFolder)
{
    const QFileInfo file(sResolved);
    const QString sFolder = file.path();
    if (!MovieFolder::isSegmentName(file.fileName())
        || (QFileInfo(sFolder).path() != sCanonicalRoot && sFolder != sLinkedFolder))
        return false;
    const QString sPlaylistPath = MovieFiles::path(sFolder, MovieFiles::Playlist);
    if (QFileInfo::exists(MovieFiles::path(sFolder, MovieFiles::Complete)))
        return false;
    if (!QFileInfo::exists(MovieFiles::path(sFolder, MovieFiles::Params)) && !QFileInfo::exists(sPlaylistPath))
        return false;
    // Opened as the segments are: a FIFO or a device there never blocks.
    QFile playlist;
    if (!PathGuard::openRegularFile(&playlist, sPlaylistPath))
        return true;
    const QString sPlaylist = QString::fromLatin1(playlist.read(MaxPlaylistBytes));
    return !MovieFolder::listedSegments(sPlaylist).contains(file.fileName());
}
