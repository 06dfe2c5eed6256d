#ifndef MOVIEDOWNLOADS_H
#define MOVIEDOWNLOADS_H

#include "transcode/transcodesettings.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ConfinedProcess;
class DownloadMaker;

// The MP4 downloads of complete movies (download.mp4), each made once, when
// first asked for, from the movie's kept segments (DownloadMaker). It stays
// in the movie folder and goes with it.
class MovieDownloads : public QObject
{
    Q_OBJECT

public:
    enum class State { Ready, Making, Failed };

    explicit MovieDownloads(const TranscodeSettings &settings, QObject *parent = nullptr);
    void setSettings(const TranscodeSettings &settings) { m_settings = settings; }

    // The download of a complete movie's folder: there, being made (started
    // now when it was not), or failed to start (the reason in *pReason).
    State prepare(const QString &sFolder, QString *pReason = nullptr);
    // The reason the last making of the folder's download failed, or null.
    QString failure(const QString &sFolder) const { return m_hFailures.value(sFolder); }
    // Ends the making for a movie that is being deleted.
    void stop(const QString &sFolder);
    // The run making the folder's download, or null.
    ConfinedProcess *running(const QString &sFolder) const;
    // Every run, for the service's end.
    QList<ConfinedProcess *> processes() const;

Q_SIGNALS:
    // A making has ended: bMade tells whether the download is there now.
    void ended(const QString &sFolder, bool bMade);

private:
    void finish(const QString &sFolder, int iExitCode, bool bKilled);

    TranscodeSettings m_settings;
    QHash<QString, QPointer<DownloadMaker>> m_running;
    QHash<QString, QString> m_hFailures;
};

#endif // MOVIEDOWNLOADS_H
