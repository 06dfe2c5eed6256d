#ifndef TRANSCODE_H
#define TRANSCODE_H

#include <QList>
#include <QObject>
#include <QString>

class ConfinedProcess;

// One movie being made into its folder, whichever way it is made: by the
// phones' VLC chain (ChainTranscode) or segment by segment for the web
// player (SeekableTranscode). The queue (TranscodeQueue) starts it, stops it
// and learns of its end through this interface alone.
//
// A transcode is made waiting for its slot; start() gives it the slot.
// stop() ends it and returns at once; ended() comes once no process of it
// runs any more, and the object deletes itself after it.
class Transcode : public QObject
{
    Q_OBJECT

public:
    explicit Transcode(QObject *parent = nullptr);
    ~Transcode() override;

    // The movie folder it writes into.
    QString folder() const { return m_sFolder; }

    // The transcode has its slot and runs. False when it could not start:
    // it has ended then.
    virtual bool start() = 0;
    // Whether start() has been called.
    virtual bool isStarted() const = 0;
    // True once ended() has been sent.
    virtual bool hasEnded() const = 0;
    // Ends the transcode and returns at once; ended() follows once its
    // processes have gone. A non-empty reason is recorded as the failure, a
    // null one records nothing (the folder is about to go).
    virtual void stop(const QString &sReason) = 0;
    // The service ends: the transcode learns why (a queued one records
    // nothing of it), and its processes() are then ended together with every
    // other transcode's.
    virtual void endWithService(const QString &sReason) = 0;
    // Its processes that have not ended, so that several transcodes are
    // ended together (ConfinedProcess::endAll).
    virtual QList<ConfinedProcess *> processes() const = 0;

    // How far it has come: the bytes written into its folder, without VLC's
    // two logs, which may grow while nothing is encoded; -1 while it makes
    // nothing (it is being stopped, or its program has ended).
    virtual qint64 progress() const;

Q_SIGNALS:
    // No process of the transcode runs any more.
    void ended();

protected:
    QString m_sFolder;
};

#endif // TRANSCODE_H
