#ifndef DOWNLOADMAKER_H
#define DOWNLOADMAKER_H

#include "confined/confinedprocess.h"
#include "transcode/transcodesettings.h"

#include <QString>
#include <QStringList>

// One ffmpeg run that puts a complete movie's segments into one MP4 for
// offline viewing: its playlist read with ffmpeg's HLS demuxer, the picture
// and sound copied as they are (no encode), the index ("moov") first so
// that a player starts before the whole file is there. ffmpeg writes it
// under a temporary name; publish() gives it its own name once the run has
// succeeded, so that download.mp4 is whole or not there at all.
//
// Started from an argument list (no shell), confined to the movie folder
// as every transcode is (ConfinedProcess), and ended with SIGKILL.
class DownloadMaker : public ConfinedProcess
{
    Q_OBJECT

public:
    static inline const QString Program = QStringLiteral("ffmpeg");

    explicit DownloadMaker(QObject *parent = nullptr,
                           int iProcessTimeoutMs = TranscodeSettings::DefaultProcessTimeoutMs,
                           int iShutdownGraceMs = TranscodeSettings::DefaultShutdownGraceMs,
                           int iLandlockAbi = -1);

    static QString temporaryName();
    static QStringList arguments(const QString &sFolder);
    bool start(const QString &sFolder);
    // Moves the finished file into place; false (the reason in *pReason) when
    // ffmpeg left none.
    static bool publish(const QString &sFolder, QString *pReason);
};

#endif // DOWNLOADMAKER_H
