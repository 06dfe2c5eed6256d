#ifndef POSTERCACHE_H
#define POSTERCACHE_H

#include <QObject>
#include <QString>

// Makes posters off the event loop, a few at a time, and keeps the posters
// of the files that Browse shows in a bounded folder under the user's cache
// folder, each named by a key of the video's path, size and modification
// time (a changed file gets a new poster; the oldest posters go once the
// folder holds more than MaxFiles or MaxBytes). A file that has no poster
// (not a video, unreadable) is remembered as such under the same key, so
// asking again costs nothing.
class PosterCache : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxFiles = 2000;
    static constexpr qint64 MaxBytes = 200LL * 1024 * 1024;
    // How many posters are made at once.
    static constexpr int Parallel = 2;

    explicit PosterCache(const QString &sFolder, QObject *parent = nullptr);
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
    // folder's poster.jpg). A request for an output already queued or being
    // made joins it. finished() follows, on the event loop.
    void make(const QString &sInput, const QString &sOutput);
    bool isMaking(const QString &sOutput) const;

Q_SIGNALS:
    void finished(const QString &sOutput, bool bMade);

private:
    QString m_sFolder;
};

#endif // POSTERCACHE_H
