#ifndef SUBTITLEEXTRACTOR_H
#define SUBTITLEEXTRACTOR_H

#include "confined/confinedprocess.h"
#include "transcode/transcodesettings.h"

#include <QList>
#include <QString>
#include <QStringList>

// One ffmpeg run that turns text subtitles into the movie's WebVTT files:
// over the input, one output per embedded text track ("-map 0:N -c:s webvtt
// -f webvtt"), or over one sidecar file. ffmpeg writes each file under a
// temporary name ("subs-N.vtt.tmp"); once the run has succeeded, publish()
// moves each into place with the timestamp map that ties its cue times to
// the segments' (a cue at movie time t plays with the TS picture whose PTS
// is t x 90000). A run that fails or is ended leaves no subs file.
//
// ffmpeg's default timestamp handling is the segments' too: times count
// from the input's start, so cues are movie times also when the input
// starts later than zero. ASS styling becomes plain text (italics aside),
// as ffmpeg's WebVTT encoder writes it.
//
// Started from an argument list (no shell), confined as every transcode is
// (ConfinedProcess), and ended with SIGKILL: its files appear whole or not
// at all.
class SubtitleExtractor : public ConfinedProcess
{
    Q_OBJECT

public:
    struct Job
    {
        // The video, or one sidecar file.
        QString sInput;
        QString sFolder;
        // For each output: the track's index in the movie's list, and the
        // input's stream index (0 for a sidecar).
        struct Output
        {
            int iTrack = -1;
            int iStream = 0;
        };
        QList<Output> outputs;
    };

    static inline const QString Program = QStringLiteral("ffmpeg");
    // What follows "WEBVTT" in every published file.
    static inline const QString TimestampMap = QStringLiteral("X-TIMESTAMP-MAP=MPEGTS:0,LOCAL:00:00:00.000");
    // The largest WebVTT file published.
    static constexpr qsizetype MaxWebVttBytes = 64 * 1024 * 1024;

    explicit SubtitleExtractor(QObject *parent = nullptr,
                               int iProcessTimeoutMs = TranscodeSettings::DefaultProcessTimeoutMs,
                               int iShutdownGraceMs = TranscodeSettings::DefaultShutdownGraceMs,
                               int iLandlockAbi = -1);

    // "subs-N.vtt.tmp", the name ffmpeg writes track N under.
    static QString temporaryName(int iTrack);
    static QStringList arguments(const Job &job);
    // Moves the track's finished temporary file into place as
    // "subs-N.vtt", with TimestampMap after its first line; false (and no
    // subs file) when ffmpeg's file is missing or is not WebVTT, or when the
    // file cannot be written (a full disk), and then pReason (when given)
    // says why.
    static bool publish(const QString &sFolder, int iTrack, QString *pReason = nullptr);
    // WebVTT text with the timestamp map after its "WEBVTT" line; empty when
    // the text does not start as WebVTT.
    static QByteArray withTimestampMap(const QByteArray &webVtt);
    // Removes every temporary file of the folder's subtitle runs.
    static void removeTemporaryFiles(const QString &sFolder);

    bool start(const Job &job);
    const Job &job() const { return m_job; }

private:
    Job m_job;
};

#endif // SUBTITLEEXTRACTOR_H
