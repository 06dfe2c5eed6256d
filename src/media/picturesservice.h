#ifndef PICTURESSERVICE_H
#define PICTURESSERVICE_H

#include <QHash>
#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

// Makes the web movies' pictures (MoviePictures: the poster, then the seek
// bar's thumbnails) off the event loop, one movie at a time on a pool of its
// own, so that a long input's thumbnails never hold up another movie's plan.
//
// A movie's pictures end when its folder's are cancelled (the movie is
// stopped or deleted): each task asks before every frame and every file,
// and leaves nothing once told to end or once the folder has gone. The
// service's end cancels every movie's and waits for the pool, so that no
// task outlives the service (and with it the application).
class PicturesService
{
public:
    PicturesService();
    ~PicturesService();
    PicturesService(const PicturesService &) = delete;
    PicturesService &operator=(const PicturesService &) = delete;

    // Makes the pictures of sInput, dDuration seconds long, into sFolder:
    // those the folder lacks. One that cannot be written (a full disk) is
    // logged and left out whole; the movie goes on without it.
    void make(const QString &sInput, const QString &sFolder, double dDuration);
    // Ends the folder's pictures still to come or being made.
    void cancel(const QString &sFolder);
    // Ends every movie's pictures and returns once none is being made.
    void endAll();

private:
    QThreadPool m_pool;
    QMutex m_mutex;
    // What tells each folder's task to end; each task holds its own
    // reference, never the service.
    QHash<QString, std::shared_ptr<std::atomic_bool>> m_hCancelled;
};

#endif // PICTURESSERVICE_H
