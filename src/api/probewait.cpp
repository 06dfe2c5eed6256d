/*
 * Probes a file on a pool thread and answers from the watcher's result.
 */
#include "api/probewait.h"

#include <QtConcurrent/QtConcurrentRun>

ProbeWait::ProbeWait(const QString &sFile, const InfoAnswer &answer)
    : BoundedWait(NoBound, [this, answer] { return answer(m_watcher.result()); })
{
    // Connected before the watcher gets its future, so that a quick probe's end is not missed.
    finishOn(&m_watcher, &QFutureWatcher<MediaProbe::Info>::finished);
    m_watcher.setFuture(QtConcurrent::run([sFile] { return MediaProbe::probe(sFile); }));
}
