#ifndef TRANSCODEQUEUE_H
#define TRANSCODEQUEUE_H

#include "library/moviefolder.h"
#include "transcode/createresult.h"
#include "transcode/transcoderegistry.h"
#include "transcode/transcodesettings.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class PicturesService;
class QTimer;
class SeekableTranscode;
class MovieDownloads;
class Transcode;

// Turns a create command into a new movie: a fresh movie folder, its
// params.txt and its transcode, which is this queue's child. At most
// maxTranscodes transcodes run at once; further movies wait in a queue, in
// order, and list as "not processed" until their turn. At most maxQueued
// movies wait; a create beyond that is refused with QueueFullReason.
//
// The input must be a regular file once links are followed (a FIFO, a
// device or a file of /proc would never end). A running transcode whose
// output has not grown for the no-progress limit is stopped and recorded
// as failed ("no progress"), so that it cannot hold a slot for ever.
//
// A transcode that ends without a complete playlist is recorded as failed
// in its folder, with the reason. Creates are refused while the root's disk
// has less than minFreeMB free, and running transcodes are stopped as
// failed ("disk full") when it falls below a quarter of that.
//
// Before anything is made on disk, the input path and the stream output
// chain are checked, so that VLC writes only into the new movie folder. A
// create that is refused, or that cannot be carried out, leaves nothing
// behind and says why (CreateResult).
//
// A web player's movie (createFromPreset) goes through the same checks,
// slots and queue, without a chain: its SeekableTranscode runs ffmpeg, and
// is made (and planned) at once, so that its segments can be asked for while
// it still waits for its slot. Its pictures are made by the queue's
// PicturesService.
//
// Every transcode, a phone's (ChainTranscode) or a web movie, is a child of
// this queue and is known by its folder in one registry, whether it waits
// or runs: deleting, the limits' checks, the listing and the service's end
// find it there.
//
// The root folder and every limit are handed in (TranscodeSettings); the
// queue does not read the settings file. The no-progress limit is
// measured on the clock handed in (the system's when none is).
class TranscodeQueue : public QObject
{
    Q_OBJECT

public:
    explicit TranscodeQueue(const TranscodeSettings &settings, QObject *parent = nullptr,
                           const Clock *pClock = nullptr);
    ~TranscodeQueue() override;

    // The create command's parameters ("file", "sout", and whatever else the
    // client sent, stored in params.txt). Makes the movie folder and starts
    // or queues its transcode, or says why not.
    CreateResult create(const QHash<QString, QString> &hParams);
    // A movie for the web player from one of Presets: the same checks,
    // folder and params.txt ("file" and "preset"), made by a
    // SeekableTranscode with ffmpeg instead of VLC.
    // iAudio: the audio stream the movie gets (its index in the file), -1
    // for the file's default; iBurnSubtitle: a picture subtitle stream drawn
    // into the picture, -1 for none.
    CreateResult createFromPreset(const QString &sFile, const QString &sPreset, int iAudio = -1,
                                  int iBurnSubtitle = -1);
    // The seekable transcode that makes the folder's movie; null when there
    // is none (a VLC movie, or one that has ended).
    // The MP4 downloads of complete movies: stopped with a movie's
    // transcode, waited for by whenEnded(), ended with the service.
    MovieDownloads *downloads() const { return m_pDownloads; }
    SeekableTranscode *seekable(const QString &sFolder) const;
    // The transcodes that hold a slot: a stopped one holds it until its
    // last process has gone.
    int runningCount() const;
    // Makes the movie folder that the naming rule chose; false when it could
    // not be made or already exists.
    bool createTargetFolder(const QString &sPath);
    bool writeParamsFile(QString sFolder, QHash<QString, QString> hParams);

    // Ends the transcode that writes into the folder, if one runs, and
    // returns at once; a queued one leaves the queue. Nothing is recorded:
    // the folder is about to go. whenEnded() tells when its processes have
    // gone.
    void stopTranscode(const QString &sFolder);
    // Calls onEnded once no process of the folder's transcode runs any more:
    // from the event loop, at once when none runs (also when the folder was
    // only queued or is unknown). Nothing is called once pContext is gone.
    void whenEnded(const QString &sFolder, QObject *pContext, std::function<void()> onEnded);

    // Takes up, at the service's start, every web movie that was being made
    // when the service last ended, however it ended: each goes back into the
    // queue in the order the movies were created, with everything made so
    // far, and goes on from its first missing segment. A phone's movie that
    // VLC was making cannot be taken up halfway; it is recorded as failed,
    // as a polite stop records it.
    void resumeMovies();

    // What a retry comes to.
    enum class RetryOutcome { Started, Queued, NoSuchMovie, NotFailed, NotRetriable, InputNotFound, DiskFull };
    // Makes a failed web movie again: its failure is forgotten once it is
    // made, every segment that exists is kept, and the rest is made as a
    // movie taken up at the start is. The reason of the failure is still
    // shown (MovieState::failure()) while the retry runs.
    RetryOutcome retry(const QString &sFolder);

    // Movie folders waiting for their transcode, in order.
    QStringList queuedFolders() const;

    // The settings in use.
    const TranscodeSettings &settings() const { return m_settings; }
    // New limits, each in force from its next use; the timers run at their
    // new intervals at once.
    void setSettings(const TranscodeSettings &settings);

    // Looks at the running transcodes' output now, as the timer does every
    // small part of the no-progress limit, and stops each that has not
    // grown for the limit.
    void checkProgress();

    // Reasons of refused creates, as their errorMessage says them.
    static const QString NotRegularReason;
    static const QString QueueFullReason;
    static const QString DiskFullReason;
    static const QString UnusableRootReason;
    static const QString FolderFailedReason;
    static const QString FilesFailedReason;
    static const QString StartFailedReason;
    static const QString UnknownPresetReason;
    // What a transcode stopped for lack of progress is recorded with.
    static const QString NoProgressReason;
    // What a phone's movie that the service's end stopped is recorded with,
    // running and queued.
    static const QString ServiceStoppedReason;
    static const QString ServiceStoppedQueuedReason;

Q_SIGNALS:
    // A movie was created, queued, started, ended or stopped, or a download
    // was made: what the movie listing shows may have changed.
    void changed();

private:
    // The checks of the root and the input that every create makes first;
    // the refusal, if any.
    std::optional<CreateResult> checkInput(const QString &sFile);
    // The checks of the disk and the queue; the refusal, if any. pWaits:
    // whether the new movie waits in the queue.
    std::optional<CreateResult> checkCapacity(const QString &sFile, bool *pWaits);
    // Makes the web movie of the folder again from its params.txt (params), keeping
    // what it holds, and starts or queues it; null when its params name no
    // input and preset. sFailure: the failure shown until it is made.
    SeekableTranscode *takeUp(const QString &sFolder, const MovieFolder::Params &params, const QString &sFailure);
    // Whether a movie created now waits for its slot.
    bool mustWait() const;
    // Registers the new transcode and starts or queues it; deletes it when
    // it cannot start.
    CreateResult startOrQueue(Transcode *pTranscode, bool bWaits);

    // Logs the failure, removes what was made of the movie folder and
    // returns the result.
    CreateResult fail(CreateResult::Outcome outcome, const QString &sReason, const QString &sFolder);
    bool start(Transcode *pTranscode);
    void startQueued();
    void probeDuration(const QString &sFile, const QString &sFolder);
    void checkDiskSpace();
    // Whether a running transcode's output has stayed the same size for the
    // no-progress limit; logs it when it has.
    bool hasStalled(const Transcode *pTranscode);
    qint64 freeBytes() const;
    qint64 minFreeBytes() const;

    TranscodeSettings m_settings;
    const Clock *m_pClock;
    TranscodeRegistry m_registry;
    // The transcodes waiting for their slot, in order.
    QList<QPointer<Transcode>> m_queue;
    std::unique_ptr<PicturesService> m_pPictures;
    MovieDownloads *m_pDownloads;
    QTimer *m_pDiskTimer;
    // When each running transcode's output last grew (on m_pClock's
    // monotonic milliseconds), and to what size.
    struct Progress
    {
        qint64 iBytes = -1;
        qint64 iSinceMs = 0;
    };
    QHash<QString, Progress> m_hProgress;
    QTimer *m_pProgressTimer;
    bool m_bClosing;
};

#endif // TRANSCODEQUEUE_H
