#include "api/probewait.h"

#include <QtConcurrent/QtConcurrentRun>

ProbeWait::ProbeWait(const QString &sFile, const Answer &answer)
    : m_answer(answer)
{
    connect(&m_watcher, &QFutureWatcher<MediaProbe::Info>::finished, this,
            [this] { Q_EMIT finished(m_answer(m_watcher.result())); });
    m_watcher.setFuture(QtConcurrent::run([sFile] { return MediaProbe::probe(sFile); }));
}
