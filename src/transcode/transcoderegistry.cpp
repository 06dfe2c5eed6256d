/*
 * Keeps transcodes by cleaned folder path; ended ones can stay in the hash until the next add(),
 * so each lookup filters them out again.
 */
#include "transcode/transcoderegistry.h"

#include "transcode/transcode.h"

#include <QDir>

void TranscodeRegistry::add(Transcode *pTranscode)
{
    // Those that have gone are dropped on the way.
    m_hTranscodes.removeIf([](const auto &entry) { return !entry.value() || entry.value()->hasEnded(); });
    // Cleaned as in find(), so "/m/a/" and "/m/a" are one key; an entry already there is replaced.
    m_hTranscodes.insert(QDir::cleanPath(pTranscode->folder()), pTranscode);
}

Transcode *TranscodeRegistry::find(const QString &sFolder) const
{
    Transcode *pTranscode = m_hTranscodes.value(QDir::cleanPath(sFolder));
    return pTranscode && !pTranscode->hasEnded() ? pTranscode : nullptr;
}

QList<Transcode *> TranscodeRegistry::all() const
{
    QList<Transcode *> result;
    // Hash order: the result says nothing about which movie was queued first.
    for (const QPointer<Transcode> &pTranscode : m_hTranscodes) {
        if (pTranscode && !pTranscode->hasEnded())
            result.append(pTranscode.data());
    }
    return result;
}

QList<Transcode *> TranscodeRegistry::running() const
{
    QList<Transcode *> result = all();
    result.removeIf([](const Transcode *pTranscode) { return !pTranscode->isStarted(); });
    return result;
}
