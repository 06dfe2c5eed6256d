#ifndef TRANSCODEREGISTRY_H
#define TRANSCODEREGISTRY_H

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class Transcode;

// The transcodes that have not ended, queued or running, by their movie
// folder: the one place where a running transcode is found. A transcode
// leaves it by ending (or being deleted); a new one for the same folder
// takes the place of one that has ended.
class TranscodeRegistry
{
public:
    void add(Transcode *pTranscode);
    // The folder's transcode that has not ended; null when there is none.
    // The folder is compared cleaned (QDir::cleanPath).
    Transcode *find(const QString &sFolder) const;
    // Those that have not ended: every one, or only those that have their
    // slot (started).
    QList<Transcode *> all() const;
    QList<Transcode *> running() const;

private:
    QHash<QString, QPointer<Transcode>> m_hTranscodes;
};

#endif // TRANSCODEREGISTRY_H
