/*
 * Remembers how far files were played, in a JSON store that is read once and rewritten whole by
 * save(). The list in memory is the working copy, so save(), current() and lastChangeMs() each
 * call load() first. An entry is tied to a path together with the file's size and modification
 * time, so a file replaced under the same name does not inherit the old position.
 */
#include "library/filepositions.h"

#include "core/wholefile.h"
#include "library/playbackposition.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

#include <sys/stat.h>

namespace {

// The store is read whole; a file much larger than MaxEntries could make is
// not ours.
constexpr qint64 kMaxStoreBytes = 4 * 1024 * 1024;

} // namespace

FilePositions::FilePositions(QString sStoreFile)
    : m_sStoreFile(std::move(sStoreFile))
{
}

QString FilePositions::defaultStoreFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/positions.json");
}

// The outputs are set on success alone; a missing file, a directory or anything else that is not a
// regular file gives false.
bool FilePositions::stampOf(const QString &sFile, qint64 *pSize, qint64 *pModifiedNs)
{
    struct stat status;
    if (::stat(QFile::encodeName(sFile).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    *pSize = status.st_size;
    *pModifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

void FilePositions::load()
{
    if (m_bLoaded)
        return;
    // Set before the reading, so a missing, oversized or unreadable store is not tried again and
    // simply leaves the list empty.
    m_bLoaded = true;
    QFile file(m_sStoreFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxStoreBytes)
        return;
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("files")).toArray();
    for (const QJsonValue &value : entries) {
        const QJsonObject object = value.toObject();
        Entry entry;
        entry.sFile = object.value(QStringLiteral("file")).toString();
        entry.iSize = qint64(object.value(QStringLiteral("size")).toDouble(-1));
        entry.iModifiedNs = object.value(QStringLiteral("modified")).toString().toLongLong();
        entry.dSeconds = object.value(QStringLiteral("position")).toDouble();
        entry.dDuration = object.value(QStringLiteral("duration")).toDouble();
        entry.bWatched = object.value(QStringLiteral("watched")).toBool();
        entry.iUpdatedMs = qint64(object.value(QStringLiteral("updated")).toDouble());
        // A missing size was read as -1 and is dropped here; the negated comparison would also
        // catch a NaN position.
        if (entry.sFile.isEmpty() || entry.iSize < 0 || !(entry.dSeconds >= 0))
            continue;
        m_entries.append(entry);
        m_iLastChangeMs = qMax(m_iLastChangeMs, entry.iUpdatedMs);
        if (m_entries.size() == MaxEntries)
            break;
    }
}

bool FilePositions::store() const
{
    QJsonArray entries;
    for (const Entry &entry : m_entries) {
        entries.append(QJsonObject{{QStringLiteral("file"), entry.sFile},
                                   {QStringLiteral("size"), double(entry.iSize)},
                                   // Nanoseconds do not fit a JSON number exactly.
                                   {QStringLiteral("modified"), QString::number(entry.iModifiedNs)},
                                   {QStringLiteral("position"), entry.dSeconds},
                                   {QStringLiteral("duration"), entry.dDuration},
                                   {QStringLiteral("watched"), entry.bWatched},
                                   {QStringLiteral("updated"), double(entry.iUpdatedMs)}});
    }
    QDir().mkpath(QFileInfo(m_sStoreFile).path());
    return WholeFile::write(m_sStoreFile,
                            QJsonDocument(QJsonObject{{QStringLiteral("files"), entries}}).toJson(QJsonDocument::Compact));
}

bool FilePositions::save(const QString &sFile, double dSeconds, double dDuration, qint64 iNowMs)
{
    load();
    Entry entry;
    entry.sFile = sFile;
    if (!stampOf(sFile, &entry.iSize, &entry.iModifiedNs))
        return false;
    const auto same = [&entry](const Entry &other) {
        return other.sFile == entry.sFile && other.iSize == entry.iSize && other.iModifiedNs == entry.iModifiedNs;
    };
    // The flag must be read before removeIf() below, which invalidates the iterator. It carries
    // over only from an entry for the same version of the file, so starting a watched file again
    // keeps its mark.
    const auto it = std::find_if(m_entries.cbegin(), m_entries.cend(), same);
    const bool bWasWatched = it != m_entries.cend() && it->bWatched;
    // One entry per path: an older version of the file is forgotten.
    m_entries.removeIf([&sFile](const Entry &other) { return other.sFile == sFile; });
    entry.dSeconds = dSeconds;
    entry.dDuration = dDuration;
    // Without the test of the duration, a length of 0 would count as watched at once, because 0 >=
    // 0.
    entry.bWatched = bWasWatched || (dDuration > 0 && dSeconds >= PlaybackPosition::WatchedShare * dDuration);
    entry.iUpdatedMs = iNowMs;
    // Saving position 0 for an unwatched file therefore erases its entry.
    if (entry.dSeconds > 0 || entry.bWatched)
        m_entries.prepend(entry);
    // New entries go in front, so those dropped from the end are the ones saved longest ago.
    while (m_entries.size() > MaxEntries)
        m_entries.removeLast();
    // Grows with each save that gets here, even within one millisecond or after the clock was set
    // back: from 1000, a save at 1000 or at 900 gives 1001.
    m_iLastChangeMs = qMax(m_iLastChangeMs + 1, iNowMs);
    return store();
}

QList<FilePositions::Entry> FilePositions::current()
{
    load();
    QList<Entry> entries;
    // Entries whose file is gone or changed are left out of the result but stay in m_entries, so a
    // file that comes back unchanged, as on a remounted disk, has its position again.
    for (const Entry &entry : std::as_const(m_entries)) {
        qint64 iSize = 0;
        qint64 iModifiedNs = 0;
        if (stampOf(entry.sFile, &iSize, &iModifiedNs) && iSize == entry.iSize && iModifiedNs == entry.iModifiedNs)
            entries.append(entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.iUpdatedMs > b.iUpdatedMs; });
    return entries;
}

qint64 FilePositions::lastChangeMs()
{
    load();
    return m_iLastChangeMs;
}
