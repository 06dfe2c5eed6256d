#include "library/moviecatalogue.h"

#include "core/jsonstring.h"
#include "core/pathguard.h"
#include "library/folderlisting.h"
#include "library/movie.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"
#include "library/transcodestate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kOpening = QStringLiteral("{\"movies\": [ \n");
const QString kSeparator = QStringLiteral(", \n");
const QString kClosing = QStringLiteral("\n] } \n");

// One turn of the event loop builds records for at most this long, and at
// most this many: a page or a segment asked for during the first scan
// waits for no more than one slice.
constexpr qint64 kFirstScanSliceNs = 8 * 1000 * 1000;
constexpr int kFirstScanSliceFolders = 200;

// The names in a movie folder whose changes can change its record.
bool isRecordFile(const QByteArray &name)
{
    const QString sName = QFile::decodeName(name);
    return sName == MovieFiles::Params || sName == MovieFiles::Playlist || sName == MovieFiles::Complete
        || sName == MovieFiles::Failed;
}

} // namespace

MovieCatalogue::MovieCatalogue(QString sRootFolder, QObject *parent)
    : QObject(parent)
    , m_sRootFolder(sRootFolder)
    , m_bWatching(true)
    , m_iRootWatch(-1)
    , m_iGeneration(0)
    , m_iSettleTime(2000000000)
    , m_firstScan(FirstScan::NotStarted)
    , m_iFirstNext(0)
    , m_iFirstSettledBefore(0)
{
    // The records exist, and finished movies are marked complete, soon after
    // the service starts, without keeping it from answering meanwhile.
    QTimer::singleShot(0, this, &MovieCatalogue::continueFirstScan);
}

bool MovieCatalogue::isScanned() const
{
    return m_firstScan == FirstScan::Ended;
}

void MovieCatalogue::continueFirstScan()
{
    if (!advanceFirstScan(true))
        QTimer::singleShot(0, this, &MovieCatalogue::continueFirstScan);
}

void MovieCatalogue::finishFirstScan()
{
    advanceFirstScan(false);
}

bool MovieCatalogue::advanceFirstScan(bool bSlice)
{
    if (m_firstScan == FirstScan::Ended)
        return true;
    if (m_firstScan == FirstScan::NotStarted)
        listFirst();
    if (!buildFirst(bSlice))
        return false;
    m_firstScan = FirstScan::Ended;
    Q_EMIT scanned();
    return true;
}

void MovieCatalogue::listFirst()
{
    m_firstScan = FirstScan::Building;
    // As for any scan: the settle time is taken before anything is looked
    // at, and the root is watched before it is listed.
    m_iFirstSettledBefore = FileStamp::now() - m_iSettleTime;
    const QString sRoot = QDir(m_sRootFolder).absolutePath();
    if (m_bWatching && m_iRootWatch < 0)
        m_iRootWatch = m_watch.add(QFile::encodeName(sRoot));
    for (const FolderListing::Entry &entry : FolderListing::read(sRoot)) {
        if (!entry.bFile)
            m_firstNames << entry.sName;
    }
    m_unbuilt = QSet<QString>(m_firstNames.cbegin(), m_firstNames.cend());
    m_iFirstNext = 0;
}

bool MovieCatalogue::buildFirst(bool bSlice)
{
    QElapsedTimer slice;
    slice.start();
    const QString sRoot = QDir(m_sRootFolder).absolutePath();
    const QString sPrefix = PathGuard::folderPrefix(sRoot);
    int iRootFd = -1;
    int iBuilt = 0;
    while (m_iFirstNext < m_firstNames.size()) {
        if (bSlice && (iBuilt >= kFirstScanSliceFolders || slice.nsecsElapsed() >= kFirstScanSliceNs))
            break;
        const QString sName = m_firstNames.at(m_iFirstNext++);
        // Already built for a lookup that came first.
        if (!m_unbuilt.remove(sName))
            continue;
        if (iRootFd < 0)
            iRootFd = ::open(QFile::encodeName(sRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_movies.insert(sName, build(sPrefix, sName, iRootFd, m_iFirstSettledBefore));
        ++iBuilt;
    }
    if (iRootFd >= 0)
        ::close(iRootFd);
    if (iBuilt > 0)
        m_sListing.clear();
    if (m_iFirstNext < m_firstNames.size())
        return false;
    m_firstNames.clear();
    m_unbuilt.clear();
    return true;
}

void MovieCatalogue::buildListedNow(const QString &sName)
{
    if (m_firstScan == FirstScan::Ended)
        return;
    if (m_firstScan == FirstScan::NotStarted)
        listFirst();
    if (!m_unbuilt.remove(sName))
        return;
    const QString sRoot = QDir(m_sRootFolder).absolutePath();
    const int iRootFd = ::open(QFile::encodeName(sRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_movies.insert(sName, build(PathGuard::folderPrefix(sRoot), sName, iRootFd, m_iFirstSettledBefore));
    if (iRootFd >= 0)
        ::close(iRootFd);
    m_sListing.clear();
}

QList<QString> MovieCatalogue::movieNames()
{
    finishFirstScan();
    return m_movies.keys();
}

Movie *MovieCatalogue::movie(QString sName)
{
    buildListedNow(sName);
    const auto it = m_movies.constFind(sName);
    return it == m_movies.cend() ? nullptr : it->pMovie;
}

Movie *MovieCatalogue::currentMovie(const QString &sName)
{
    buildListedNow(sName);
    auto it = m_movies.find(sName);
    if (it == m_movies.end()) {
        updateMovies();
        it = m_movies.find(sName);
        if (it == m_movies.end())
            return nullptr;
    }
    if (!it->pMovie->inProgress())
        return it->pMovie;

    const qint64 iSettledBefore = FileStamp::now() - m_iSettleTime;
    const QString sRoot = QDir(m_sRootFolder).absolutePath();
    const QString sPrefix = PathGuard::folderPrefix(sRoot);
    const int iRootFd = ::open(QFile::encodeName(sRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Record now;
    stamp(&now, sName, iRootFd);
    // A file written in the same tick of the clock as the record was read
    // may have changed without changing its stamp.
    if (!it->bSettled || !sameStamps(now, *it)) {
        forget(*it, sName);
        *it = build(sPrefix, sName, iRootFd, iSettledBefore);
        m_sListing.clear();
    }
    if (iRootFd >= 0)
        ::close(iRootFd);
    return it->pMovie;
}

QString MovieCatalogue::listing()
{
    updateMovies();
    if (m_sListing.isEmpty()) {
        qsizetype iSize = kOpening.size() + kClosing.size();
        for (const Record &record : std::as_const(m_movies))
            iSize += record.sEntry.size() + kSeparator.size();
        m_sListing.reserve(iSize);
        m_sListing += kOpening;
        bool bFirst = true;
        for (const Record &record : std::as_const(m_movies)) {
            if (!bFirst)
                m_sListing += kSeparator;
            m_sListing += record.sEntry;
            bFirst = false;
        }
        m_sListing += kClosing;
    }
    return m_sListing;
}

void MovieCatalogue::setWatching(bool bWatching)
{
    m_bWatching = bWatching;
    if (bWatching)
        return;
    ++m_iGeneration;
    m_watch.remove(m_iRootWatch);
    m_iRootWatch = -1;
    for (auto it = m_movies.begin(); it != m_movies.end(); ++it) {
        m_watch.remove(it->iWatch);
        it->iWatch = -1;
        m_checkedAlways.insert(it.key());
    }
    m_watchedNames.clear();
}

void MovieCatalogue::setSettleTime(int iMilliseconds)
{
    m_iSettleTime = qint64(iMilliseconds) * 1000000;
}

void MovieCatalogue::updateMovies()
{
    finishFirstScan();
    // Taken before anything is looked at: a file that changes during the
    // scan has a change time after it.
    const qint64 iSettledBefore = FileStamp::now() - m_iSettleTime;
    const QString sRoot = QDir(m_sRootFolder).absolutePath();
    const QString sPrefix = PathGuard::folderPrefix(sRoot);
    int iRootFd = -1;
    bool bRootOpened = false;
    const auto rootFd = [&]() {
        if (!bRootOpened)
            iRootFd = ::open(QFile::encodeName(sRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bRootOpened = true;
        return iRootFd;
    };

    QSet<QString> changed;
    bool bRelist = m_iRootWatch < 0;
    bool bVerify = false;
    if (m_bWatching) {
        QList<FolderWatch::Change> changes;
        // Reports lost on the way leave only the stamps to go by.
        if (!m_watch.takeChanges(&changes)) {
            bRelist = bVerify = true;
            for (auto it = m_movies.cbegin(); it != m_movies.cend(); ++it)
                touch(it.key());
        }
        bool bRootItself = false;
        for (const FolderWatch::Change &change : std::as_const(changes))
            noteChange(change, &changed, &bRelist, &bRootItself);
        // The root folder moved, went or changed its mode: the listing
        // watches whatever folder the path leads to now.
        if (bRootItself) {
            m_watch.remove(m_iRootWatch);
            m_iRootWatch = -1;
        }
    }

    bool bListChanged = false;
    QSet<QString> built;
    if (bRelist) {
        // Watched first, so that nothing done after the listing goes unseen.
        if (m_bWatching && m_iRootWatch < 0)
            m_iRootWatch = m_watch.add(QFile::encodeName(sRoot));
        // Subfolders only, links to folders included; hidden ones are left
        // out. A link to a socket, FIFO or device counts, as for QDir::Dirs.
        QStringList names;
        for (const FolderListing::Entry &entry : FolderListing::read(sRoot)) {
            if (!entry.bFile)
                names << entry.sName;
        }
        const QSet<QString> present(names.cbegin(), names.cend());
        for (auto it = m_movies.begin(); it != m_movies.end();) {
            if (present.contains(it.key())) {
                ++it;
                continue;
            }
            forget(*it, it.key());
            it = m_movies.erase(it);
            ++m_iGeneration;
            bListChanged = true;
        }
        for (const QString &sName : std::as_const(names)) {
            if (m_movies.contains(sName))
                continue;
            m_movies.insert(sName, build(sPrefix, sName, rootFd(), iSettledBefore));
            built.insert(sName);
            bListChanged = true;
        }
    }

    const QList<QString> checked = bVerify ? m_movies.keys() : (changed + m_checkedAlways).values();
    for (const QString &sName : checked) {
        const auto it = m_movies.find(sName);
        if (it == m_movies.end() || built.contains(sName))
            continue;
        if (!changed.contains(sName) && isUnchanged(*it, sName, bVerify, rootFd()))
            continue;
        forget(*it, sName);
        *it = build(sPrefix, sName, rootFd(), iSettledBefore);
        bListChanged = true;
    }

    if (iRootFd >= 0)
        ::close(iRootFd);
    if (bListChanged)
        m_sListing.clear();
}

void MovieCatalogue::noteChange(const FolderWatch::Change &change, QSet<QString> *pChanged, bool *pRelist, bool *pRootItself)
{
    if (change.iWatch == m_iRootWatch) {
        *pRelist = true;
        if (change.name.isEmpty())
            *pRootItself = true;
        else
            pChanged->insert(QFile::decodeName(change.name));
        return;
    }
    // Whatever changed in the folder, what was read from it may be out of
    // date.
    const QList<QString> names = m_watchedNames.values(change.iWatch);
    for (const QString &sName : names)
        touch(sName);
    // A watch given up already, or segments, the encoder's logs and the like:
    // no record changes.
    if (names.isEmpty() || (!change.name.isEmpty() && !isRecordFile(change.name)))
        return;
    // A movie folder itself moved, went or changed its mode: whether it is
    // still a movie is for the listing to tell (a link to it may be broken).
    if (change.name.isEmpty())
        *pRelist = true;
    for (const QString &sName : names) {
        pChanged->insert(sName);
        const auto it = m_movies.find(sName);
        if (change.bEnded && it != m_movies.end())
            it->iWatch = -1;
    }
    if (change.bEnded)
        m_watchedNames.remove(change.iWatch);
}

void MovieCatalogue::touch(const QString &sName)
{
    const auto it = m_movies.find(sName);
    if (it != m_movies.end())
        it->iGeneration = ++m_iGeneration;
}

quint64 MovieCatalogue::changeGeneration(const QString &sName) const
{
    const auto it = m_movies.constFind(sName);
    if (it == m_movies.cend() || it->iWatch < 0 || it->bLinkedFile || it->bRetry)
        return 0;
    return it->iGeneration;
}

bool MovieCatalogue::isUnchanged(const Record &record, const QString &sName, bool bVerify, int iRootFd) const
{
    if (record.bRetry)
        return false;
    if (record.iWatch >= 0 && !record.bLinkedFile && !bVerify)
        return true;
    if (!record.bSettled)
        return false;
    Record now;
    stamp(&now, sName, iRootFd);
    return sameStamps(now, record);
}

bool MovieCatalogue::sameStamps(const Record &a, const Record &b)
{
    return a.folder == b.folder && a.params == b.params && a.playlist == b.playlist && a.marker == b.marker
        && a.failed == b.failed;
}

MovieCatalogue::Record MovieCatalogue::build(const QString &sPrefix, const QString &sName, int iRootFd, qint64 iSettledBefore)
{
    Record record;
    record.iGeneration = ++m_iGeneration;
    // The watch and the stamps come before the record reads the folder: a
    // change made while it reads shows at the next scan. So does the
    // completion that the record itself may write, and that scan serves
    // the patched playlist.
    if (m_bWatching) {
        record.iWatch = m_watch.add(QFile::encodeName(sPrefix + sName));
        if (record.iWatch >= 0)
            m_watchedNames.insert(record.iWatch, sName);
    }
    stamp(&record, sName, iRootFd);
    record.bSettled = record.folder.changedBefore(iSettledBefore) && record.params.changedBefore(iSettledBefore)
        && record.playlist.changedBefore(iSettledBefore) && record.marker.changedBefore(iSettledBefore)
        && record.failed.changedBefore(iSettledBefore);

    record.pMovie = new Movie(sPrefix + sName, this);
    record.sEntry = entryText(record.pMovie);
    // When the marker could not be created nothing changed on disk; each
    // scan tries again.
    record.bRetry = record.pMovie->status() == Movie::CompleteStatus && !record.marker.exists();
    if (record.iWatch < 0 || record.bLinkedFile || record.bRetry)
        m_checkedAlways.insert(sName);
    return record;
}

void MovieCatalogue::stamp(Record *pRecord, const QString &sName, int iRootFd) const
{
    const QByteArray folder = QFile::encodeName(sName);
    bool bParamsLinked = false;
    bool bPlaylistLinked = false;
    bool bMarkerLinked = false;
    bool bFailedLinked = false;
    pRecord->folder = FileStamp::of(iRootFd, folder);
    pRecord->params = FileStamp::of(iRootFd, QFile::encodeName(MovieFiles::path(sName, MovieFiles::Params)), &bParamsLinked);
    pRecord->playlist = FileStamp::of(iRootFd, QFile::encodeName(MovieFiles::path(sName, MovieFiles::Playlist)), &bPlaylistLinked);
    pRecord->marker = FileStamp::of(iRootFd, QFile::encodeName(MovieFiles::path(sName, MovieFiles::Complete)), &bMarkerLinked);
    pRecord->failed = FileStamp::of(iRootFd, QFile::encodeName(MovieFiles::path(sName, MovieFiles::Failed)), &bFailedLinked);
    pRecord->bLinkedFile = bParamsLinked || bPlaylistLinked || bMarkerLinked || bFailedLinked;
}

void MovieCatalogue::forget(const Record &record, const QString &sName)
{
    if (record.iWatch >= 0) {
        m_watchedNames.remove(record.iWatch, sName);
        if (!m_watchedNames.contains(record.iWatch))
            m_watch.remove(record.iWatch);
    }
    m_checkedAlways.remove(sName);
    delete record.pMovie;
}

QString MovieCatalogue::entryText(const Movie *pMovie)
{
    return QStringLiteral("{  \"name\": \"") + JsonString::escape(pMovie->name()) + QStringLiteral("\", \n \"status\": \"")
        + JsonString::escape(pMovie->status()) + QStringLiteral("\", \n \"params\": ") + pMovie->paramsJson()
        + QStringLiteral("  }\n");
}
