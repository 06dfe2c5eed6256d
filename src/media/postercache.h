#ifndef POSTERCACHE_H
#define POSTERCACHE_H

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>

// Makes posters off the event loop, a few at a time, and keeps the posters
// of the files that Browse shows in a bounded folder under the user's cache
// folder, each named by a key of the video's path, size and modification
// time (a changed file gets a new poster; the oldest posters go once the
// folder holds more than MaxFiles or MaxBytes). A file that has no poster
// (not a video, unreadable) is remembered as such under the same key, so
// asking again costs nothing.
//
// The object lives on the event loop's thread; its workers only decode and
// write files. Deleting it drops the queued posters and waits for those
// being made (each is bounded by FrameGrabber::TimeoutMs).
class PosterCache : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxFiles = 2000;
    static constexpr qint64 MaxBytes = 200LL * 1024 * 1024;
    // How many posters are made at once.
    static constexpr int Parallel = 2;
    // The workers' nice value.
    static constexpr int WorkerNice = 10;
    // The ending of a remembered failure in the cache folder, beside where
    // the poster would be.
    static inline const QString FailedSuffix = QStringLiteral(".failed");

    explicit PosterCache(const QString &sFolder, QObject *parent = nullptr, int iMaxFiles = MaxFiles,
                         qint64 iMaxBytes = MaxBytes, int iParallel = Parallel);
    ~PosterCache() override;

    // The user's cache folder's "posters" folder.
    static QString defaultFolder();
    QString folder() const { return m_sFolder; }

    // The cache file for the video as it is now; empty when the file cannot
    // be looked at.
    QString posterPath(const QString &sInput) const;
    // Whether making sOutput failed before (remembered for cache files).
    bool hasFailed(const QString &sOutput) const;
    // Makes the poster of sInput as sOutput (a cache file, or a movie
    // folder's MovieFiles::Poster). A request for an output already queued or being
    // made joins it. finished() follows, on the event loop.
    void make(const QString &sInput, const QString &sOutput);
    bool isMaking(const QString &sOutput) const;

    // How many posters were being made at once, at most, since the start.
    int mostAtOnce() const { return m_iMostAtOnce.load(); }

Q_SIGNALS:
    void finished(const QString &sOutput, bool bMade);

private:
    // Runs on a worker: makes the poster, and for a cache file the marker
    // of a failure or the room it needs.
    void makeNow(const QString &sInput, const QString &sOutput);
    void done(const QString &sOutput, bool bMade, const QString &sWriteError);
    bool inCache(const QString &sOutput) const;
    QString failureMarker(const QString &sOutput) const;
    // Removes the oldest files of the cache folder beyond the bounds.
    void evict();

    QString m_sFolder;
    int m_iMaxFiles;
    qint64 m_iMaxBytes;
    // Outputs queued or being made.
    QSet<QString> m_making;
    // Outputs outside the cache folder that failed.
    QSet<QString> m_failed;
    std::atomic<int> m_iAtOnce {0};
    std::atomic<int> m_iMostAtOnce {0};
    QMutex m_evictMutex;
    // Last: destroyed first, so no worker outlives the members it uses.
    QThreadPool m_pool;
};

#endif // POSTERCACHE_H
