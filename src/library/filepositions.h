#ifndef FILEPOSITIONS_H
#define FILEPOSITIONS_H

#include <QList>
#include <QString>

// Where the web player left the video files it played as they are (no
// movie made), kept in one small JSON file: each entry keyed by the file's
// path, size and modification time, so that a file replaced under its name
// starts afresh. At most MaxEntries are kept, the least recently played
// going first; a position of zero on a file not watched drops its entry.
// Written whole or not at all (WholeFile). Used from the event loop only.
class FilePositions
{
public:
    static constexpr int MaxEntries = 500;

    struct Entry
    {
        QString sFile;
        qint64 iSize = 0;
        qint64 iModifiedNs = 0;
        double dSeconds = 0;
        double dDuration = 0;
        bool bWatched = false;
        // When it was saved, in milliseconds since the epoch.
        qint64 iUpdatedMs = 0;
    };

    explicit FilePositions(QString sStoreFile);

    // "positions.json" in the user's data folder for Reelbeam.
    static QString defaultStoreFile();

    // Saves where the file was left (the file's size and time read now);
    // watched once past PlaybackPosition's share of dDuration, and it stays
    // so. False when the file cannot be looked at or the store not written.
    bool save(const QString &sFile, double dSeconds, double dDuration, qint64 iNowMs);
    // The entries whose files are still as they were saved, newest first.
    QList<Entry> current();
    // When the store last changed, in milliseconds since the epoch (0 when
    // never): read without looking at any file.
    qint64 lastChangeMs();

private:
    void load();
    bool store() const;
    static bool stampOf(const QString &sFile, qint64 *pSize, qint64 *pModifiedNs);

    QString m_sStoreFile;
    bool m_bLoaded = false;
    QList<Entry> m_entries;
    qint64 m_iLastChangeMs = 0;
};

#endif // FILEPOSITIONS_H
