#ifndef SEGMENTENCODER_H
#define SEGMENTENCODER_H

#include "confined/confinedprocess.h"
#include "media/mediaprobe.h"
#include "transcode/transcodesettings.h"
#include "transcode/presets.h"

#include <QString>
#include <QStringList>

// One ffmpeg run of a web player's movie: from segment iFirst of its plan to
// the end, into the movie folder's "stream-NNN.ts" files, each written under
// a temporary name and renamed once whole. ffmpeg is started from an
// argument list (no shell), confined as every transcode is
// (ConfinedProcess). A run is ended with SIGKILL at once: a killed run
// leaves only a "*.ts.tmp" behind, where a run that ffmpeg ended itself
// would close its unfinished segment under its final name.
class SegmentEncoder : public ConfinedProcess
{
    Q_OBJECT

public:
    // What a run makes.
    struct Job
    {
        QString sInput;
        QString sFolder;
        Presets::Preset preset;
        // Copy the streams (Original of an input that can be copied) rather
        // than encode them.
        bool bCopy = false;
        // The input's coded picture size (0 when unknown), as it is
        // stored, before it is turned.
        int iInputWidth = 0;
        int iInputHeight = 0;
        // How the input's picture is shown (turned, its pixels' shape,
        // interlaced) and where its first video frame, the movie's time 0,
        // lies. An encode shows it so, in square pixels and whole frames.
        MediaProbe::Picture picture;
        // The first segment's index (0-based) and when it starts, in seconds.
        int iFirst = 0;
        double dStart = 0;
        // Where an encoding run stops, in seconds: the start of the next
        // segment that exists already, or the movie's end. A run never
        // makes a segment that exists, so a file once served stays as it
        // was. 0: to the input's end.
        double dEnd = 0;
        // The audio stream the movie gets (its index in the input); -1 for
        // the input's first audio stream, or none when it has none.
        int iAudio = -1;
        // A picture subtitle stream drawn into the picture (an encode even
        // for Original); -1 for none.
        int iBurnSubtitle = -1;
    };

    // The program run.
    static inline const QString Program = QStringLiteral("ffmpeg");
    // ffmpeg's own playlist of its run in the movie folder, which the
    // server ignores.
    static inline const QString RunPlaylist = QStringLiteral("run.m3u8");

    explicit SegmentEncoder(QObject *parent = nullptr,
                            int iProcessTimeoutMs = TranscodeSettings::DefaultProcessTimeoutMs,
                            int iShutdownGraceMs = TranscodeSettings::DefaultShutdownGraceMs,
                            int iLandlockAbi = -1);

    // ffmpeg's arguments for the job.
    static QStringList arguments(const Job &job);
    // The AAC encoder's priming, in samples at AudioRate: its first packet
    // comes that much before the first sample it was given.
    static constexpr int AacPriming = 1024;
    // The samples of one AAC packet.
    static constexpr int AacFrame = 1024;
    static constexpr int AudioRate = 48000;

    // The segment length of the job's preset and mode, in seconds.
    static int segmentSeconds(bool bCopy);
    // The video bit rate an encode of the job runs at, in kbit/s.
    static int videoKbps(const Job &job);
    // The picture size an encode of the job gives, in square pixels, as
    // ffmpeg's scale filter works it out from the input's picture as shown
    // (turned, its pixels' shape applied); 0 x 0 when the input's size is
    // unknown.
    static void outputSize(const Job &job, int *pWidth, int *pHeight);

    // Starts ffmpeg for the job. False, with the reason logged, when it could
    // not be started (see ConfinedProcess::startConfined).
    bool start(const Job &job);
};

#endif // SEGMENTENCODER_H
