#ifndef MOVIECATALOGUE_H
#define MOVIECATALOGUE_H

#include "library/filestamp.h"
#include "library/folderwatch.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QSet>
#include <QString>

class Movie;

// The catalogue of all movies below the root folder. A scan reads a movie
// folder again only when the folder, its params.txt, its playlist or its
// marker changed since the scan that built its record; an unchanged movie
// keeps its record and its piece of the listing. Changes are known from
// the kernel's reports on the watched root and movie folders, taken at the
// start of each scan; a folder without a watch (a network file system, the
// user's limit of watches reached) is compared with the stamps of its files
// at every scan. A record pointer is valid until the next scan.
//
// The first scan does not hold up its caller: it starts from the event
// loop once the constructor has returned and reads a slice of the movie
// folders per turn of the loop, so that a server over a large root answers
// from the start. Whoever needs the catalogue before it ends still gets a
// correct answer: the listing, the names and a scan finish it at once, and
// a lookup of one movie reads just that movie's folder.
class MovieCatalogue : public QObject
{
    Q_OBJECT

public:
    MovieCatalogue(QString sRootFolder, QObject *parent = nullptr);

    // Whether the first scan has ended.
    bool isScanned() const;

    QList<QString> movieNames();
    Movie *movie(QString sName);
    QString listing();
    // The movie's record, first read again when the movie is in progress
    // and its playlist or markers changed on disk since the record was
    // built: a player that reloads the playlist of a running transcode sees
    // each segment as soon as VLC lists it, not at the next scan. A name
    // that the catalogue does not hold yet (a folder made since the last
    // scan) is looked for with a scan. Null when there is no such movie.
    Movie *currentMovie(const QString &sName);
    // A number that changes whenever anything in the movie's folder may have
    // changed since the last scan: any report of its watch (a position
    // saved, subtitles or a download made, a segment written), a record read
    // again, lost reports. What was read from the folder while it had one
    // number still holds while it keeps it. 0 when the folder's changes are
    // not known that way (no watch, a record file that is a link, a record
    // read again at every scan): whoever reads it then reads it each time.
    // Up to date as of the last scan: call updateMovies() first.
    quint64 changeGeneration(const QString &sName) const;
    // The last change generation given to any movie; it changes too when a
    // movie goes or watching is given up. While it stays, every movie keeps
    // its own and the catalogue holds the same names.
    quint64 lastChangeGeneration() const { return m_iGeneration; }

    // Whether folders are watched (the default); without watches every scan
    // lists the root folder and compares stamps.
    void setWatching(bool bWatching);
    // How long ago a file must have changed last before its stamp alone is
    // trusted (2 s by default): a file written in the same tick of the file
    // system's clock could change again without changing its stamp. A
    // folder without a watch that changed more recently is read at every
    // scan.
    void setSettleTime(int iMilliseconds);

public Q_SLOTS:
    void updateMovies();

Q_SIGNALS:
    // Emitted once, when the first scan ends (from the event loop, or from
    // within the call that needed the whole catalogue first).
    void scanned();

private:
    // One movie as the scan that built its record found it.
    struct Record
    {
        Movie *pMovie = nullptr;
        // The movie's part of the listing.
        QString sEntry;
        FileStamp folder;
        FileStamp params;
        FileStamp playlist;
        FileStamp marker;
        FileStamp failed;
        int iWatch = -1;
        // A file in the folder is a link: the watch does not see its target.
        bool bLinkedFile = false;
        // Every file had changed before the settle time when stamped.
        bool bSettled = false;
        // Completed without a marker on disk: read again at every scan.
        bool bRetry = false;
        // Given anew at each change of the folder (changeGeneration()).
        quint64 iGeneration = 0;
    };

    enum class FirstScan
    {
        NotStarted,
        Building,
        Ended,
    };

    // One turn of the event loop's share of the first scan.
    void continueFirstScan();
    // Watches and lists the root folder: the names the first scan builds.
    void listFirst();
    // Builds listed names not built yet, in listing order, until none is
    // left (true) or the slice is used up.
    bool buildFirst(bool bSlice);
    // Whatever is left of the first scan, at once.
    void finishFirstScan();
    // Takes the first scan a slice further, or to its end; true once it has
    // ended (scanned() is emitted then).
    bool advanceFirstScan(bool bSlice);
    // During the first scan: builds the record of a listed name now, if it
    // has none yet.
    void buildListedNow(const QString &sName);
    void noteChange(const FolderWatch::Change &change, QSet<QString> *pChanged, bool *pRelist, bool *pRootItself);
    bool isUnchanged(const Record &record, const QString &sName, bool bVerify, int iRootFd) const;
    Record build(const QString &sPrefix, const QString &sName, int iRootFd, qint64 iSettledBefore);
    void stamp(Record *pRecord, const QString &sName, int iRootFd) const;
    static bool sameStamps(const Record &a, const Record &b);
    void forget(const Record &record, const QString &sName);
    // A new change generation for the record of that name, if there is one.
    void touch(const QString &sName);
    static QString entryText(const Movie *pMovie);

    QString m_sRootFolder;
    QHash<QString, Record> m_movies;
    FolderWatch m_watch;
    bool m_bWatching;
    int m_iRootWatch;
    QMultiHash<int, QString> m_watchedNames;
    // Records that are checked at every scan: no watch, a linked file or a
    // retry.
    QSet<QString> m_checkedAlways;
    // Built from the entries when first asked for after a change.
    QString m_sListing;
    // The last change generation given.
    quint64 m_iGeneration;
    qint64 m_iSettleTime;
    FirstScan m_firstScan;
    // The names the first scan listed, in listing order, those without a
    // record yet, and the position of the next one.
    QList<QString> m_firstNames;
    QSet<QString> m_unbuilt;
    qsizetype m_iFirstNext;
    qint64 m_iFirstSettledBefore;
};

#endif // MOVIECATALOGUE_H
