/*
 * Hands out what is known of a file at once and fills the gaps from a single worker thread. The
 * worker uses copies and posts its result back, so the hash and the queue set need no lock.
 */
#include "dlna/mediafacts.h"

#include "media/mediaprobe.h"

MediaFacts::MediaFacts(QObject *parent)
    : QObject(parent)
{
    // One probe at a time, below the server's own work.
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::LowPriority);
}

MediaFacts::~MediaFacts()
{
    // Drops the probes not yet started, then waits for the running one, which still uses this
    // object.
    m_pool.clear();
    m_pool.waitForDone();
}

MediaFacts::Facts MediaFacts::facts(const QString &sPath, qint64 iSize, qint64 iModifiedMs)
{
    const auto it = m_known.constFind(sPath);
    if (it != m_known.constEnd() && it->iSize == iSize && it->iModifiedMs == iModifiedMs)
        return *it;
    Facts facts;
    facts.iSize = iSize;
    facts.iModifiedMs = iModifiedMs;
    // With a full queue nothing is entered, so a later call for the file tries again.
    if (m_queued.contains(sPath) || m_queued.size() >= MaxQueued)
        return facts;
    m_queued.insert(sPath);
    m_pool.start([this, sPath, facts] {
        Facts found = facts;
        const MediaProbe::Info info = MediaProbe::probe(sPath, ProbeTimeoutMs);
        // Set whatever the probe found, so a file is not probed again until its size or time
        // changes.
        found.bProbed = true;
        found.dDuration = info.dDuration;
        found.iWidth = info.iWidth;
        found.iHeight = info.iHeight;
        found.sVideoCodec = info.sVideoCodec;
        found.sAudioCodec = info.sAudioCodec;
        // Delivered to the event loop; dropped if this is gone by then.
        QMetaObject::invokeMethod(this, [this, sPath, found] { store(sPath, found); }, Qt::QueuedConnection);
    });
    return facts;
}

void MediaFacts::store(const QString &sPath, const Facts &facts)
{
    m_queued.remove(sPath);
    if (m_known.size() >= MaxKept && !m_known.contains(sPath))
        m_known.clear();
    m_known.insert(sPath, facts);
    Q_EMIT probed(sPath);
}
