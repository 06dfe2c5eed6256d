#include "library/movie.h"

#include "core/logger.h"
#include "core/wholefile.h"
#include "library/folderlisting.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"
#include "library/smallfile.h"
#include "library/transcodestate.h"

#include <QFile>

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The playlist is ASCII text as far as the server cares: each byte is read
// and written back as one character. Carriage returns are dropped, as text
// mode drops them.
bool readLatin1(const QString &sFileName, QString *pText)
{
    QByteArray bytes;
    if (!SmallFile::read(sFileName, std::numeric_limits<qsizetype>::max(), &bytes))
        return false;
    bytes.replace('\r', QByteArray());
    *pText = QString::fromLatin1(bytes);
    return true;
}

// Whether the folder's listing (FolderListing, as QDir lists it) names the
// entry: a file or a folder, or a link to anything that exists. A socket, a
// FIFO, a device or a broken link is not listed. Asked of the name itself,
// so that a folder of hundreds of segments is not read whole for it. False
// with *pDenied set when the folder may be read but not searched: only its
// listing tells then.
bool isListed(int iFolderFd, const QString &sName, bool *pDenied)
{
    const QByteArray name = QFile::encodeName(sName);
    struct stat status;
    if (::fstatat(iFolderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        *pDenied = *pDenied || errno == EACCES;
        return false;
    }
    if (S_ISLNK(status.st_mode))
        return ::fstatat(iFolderFd, name.constData(), &status, 0) == 0;
    return S_ISREG(status.st_mode) || S_ISDIR(status.st_mode);
}

} // namespace

Movie::Movie(QString path, QObject *parent)
    : QObject(parent)
    , m_fileInfo(path)
    , m_sName(m_fileInfo.fileName())
    , m_sStatus(QStringLiteral("not processed"))
{
    Logger::debug(QStringLiteral("MOVIE new from %1").arg(path));

    const QString sStored = MovieFolder::readParams(path);
    m_sParams = MovieFolder::escapeChainQuotes(sStored);
    m_sParamsJson = MovieFolder::paramsJson(sStored, m_sParams);

    const bool bPlaylistRead = readLatin1(MovieFiles::path(path, MovieFiles::Playlist), &m_sPlaylist);

    // The marker names among those QDir::entryList would give, compared
    // exactly. A folder that cannot be read lists nothing.
    bool bMarker = false;
    bool bPlaylist = false;
    bool bFailed = false;
    const int iFolderFd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iFolderFd >= 0) {
        bool bDenied = false;
        bMarker = isListed(iFolderFd, MovieFiles::Complete, &bDenied);
        bPlaylist = isListed(iFolderFd, MovieFiles::Playlist, &bDenied);
        bFailed = isListed(iFolderFd, MovieFiles::Failed, &bDenied);
        ::close(iFolderFd);
        if (bDenied) {
            for (const FolderListing::Entry &entry : FolderListing::read(path)) {
                bMarker = bMarker || entry.sName == MovieFiles::Complete;
                bPlaylist = bPlaylist || entry.sName == MovieFiles::Playlist;
                bFailed = bFailed || entry.sName == MovieFiles::Failed;
            }
        }
    }
    // A recorded failure wins over the end marker and over the complete
    // marker: VLC ends its playlist properly also when it is stopped
    // halfway, and a scan may have seen that end before the failure was
    // recorded. Without this the listing would show such a movie in
    // progress, or complete, for ever.
    if (bFailed)
        m_sStatus = TranscodeState::FailedStatus;
    else if (bMarker)
        m_sStatus = CompleteStatus;
    else if (bPlaylist)
        readPlaylistStatus(path, bPlaylistRead);
}

Movie::~Movie() = default;

bool Movie::inProgress() const
{
    return m_sStatus != CompleteStatus && m_sStatus != TranscodeState::FailedStatus;
}

bool Movie::lists(const QString &sSegment) const
{
    return MovieFolder::listedSegments(m_sPlaylist).contains(sSegment);
}

// The playlist as read above decides: finished (its end marker) or in
// progress with the number of segments it names so far.
void Movie::readPlaylistStatus(const QString &sPath, bool bRead)
{
    qsizetype iCount = 0;
    if (!bRead) {
        Logger::error(QStringLiteral("MOVIE error opening file %1").arg(MovieFiles::path(sPath, MovieFiles::Playlist)));
    } else {
        iCount = m_sPlaylist.count(MovieFolder::SegmentPrefix);
        if (m_sPlaylist.contains(MovieFolder::EndListTag)) {
            complete(sPath, m_sPlaylist);
            return;
        }
    }
    Logger::debug(QStringLiteral("MOVIE in progress %1").arg(iCount));
    m_sStatus = QStringLiteral("segments-%1").arg(iCount);
}

// Marks the movie complete and announces the last ten-second segment as
// 130 seconds. The playlist is patched only once the marker exists: without
// it every later scan would patch the then last entry again.
void Movie::complete(const QString &sPath, const QString &sPlaylist)
{
    m_sStatus = CompleteStatus;
    Logger::debug(QStringLiteral("MOVIE completed"));

    QFile marker(MovieFiles::path(sPath, MovieFiles::Complete));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Text)) {
        Logger::error(QStringLiteral("MOVIE error creating file %1").arg(marker.fileName()));
        return;
    }
    marker.close();

    QString sPatched = sPlaylist;
    const qsizetype iPos = sPatched.lastIndexOf(MovieFolder::TenSecondEntry);
    // The entry and the line end after it; fewer when the text ends sooner.
    if (iPos >= 0)
        sPatched.replace(iPos, MovieFolder::TenSecondEntry.size() + 1, MovieFolder::PatchedEntry);
    Logger::info(QStringLiteral("MOVIE playlist patched at %1").arg(iPos));
    // Whole or not at all: a crash while it is written leaves the playlist
    // as VLC wrote it, never an empty one.
    WholeFile::write(MovieFiles::path(sPath, MovieFiles::Playlist), sPatched.toLatin1());
}
