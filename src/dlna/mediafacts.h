#ifndef MEDIAFACTS_H
#define MEDIAFACTS_H

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

// What a UPnP AV listing says of a video file (duration, picture size,
// codecs), probed once per file version (path, size, modification time) and
// kept. A listing never waits for a probe: it takes what is known now and
// the files not known yet are probed in the background, one at a time, so
// that the next listing has them. Used from the event loop only.
class MediaFacts : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxKept = 50000;
    static constexpr int MaxQueued = 5000;
    static constexpr int ProbeTimeoutMs = 3000;

    struct Facts
    {
        qint64 iSize = 0;
        qint64 iModifiedMs = 0;
        // The rest is known once probed.
        bool bProbed = false;
        double dDuration = 0;
        int iWidth = 0;
        int iHeight = 0;
        QString sVideoCodec;
        QString sAudioCodec;
    };

    explicit MediaFacts(QObject *parent = nullptr);
    ~MediaFacts() override;

    // The file's size and time as read now, and what a probe found if one
    // has; queues a probe when none has.
    Facts facts(const QString &sPath, qint64 iSize, qint64 iModifiedMs);
    // How many probes wait or run.
    int pending() const { return m_queued.size(); }

Q_SIGNALS:
    void probed(const QString &sPath);

private:
    void store(const QString &sPath, const Facts &facts);

    QThreadPool m_pool;
    QHash<QString, Facts> m_known;
    QSet<QString> m_queued;
};

#endif // MEDIAFACTS_H
