#include "transcode/segmentencoder.h"

#include "core/logger.h"
#include "library/moviefiles.h"

#include <cmath>
#include <csignal>
#include <utility>

namespace {

// The video bit rate for Original when it encodes: the 1080p rate scaled by
// the picture's area, and never below the phone's.
int originalVideoKbps(const SegmentEncoder::Job &job)
{
    int iWidth = 0;
    int iHeight = 0;
    SegmentEncoder::outputSize(job, &iWidth, &iHeight);
    if (iWidth <= 0 || iHeight <= 0) {
        iWidth = 1920;
        iHeight = Presets::MaxOriginalHeight;
    }
    const double dArea = double(iWidth) * iHeight / (1920.0 * 1080.0);
    return qBound(600, int(job.preset.iVideoKbps * dArea), job.preset.iVideoKbps);
}

QString kbps(int iKbps)
{
    return QString::number(iKbps) + QLatin1Char('k');
}

// The picture's filters after ffmpeg has turned it (its autorotate):
// fields woven into whole frames, one a frame, so the frame rate stays;
// then the preset's size in square pixels, even as 4:2:0 needs: Original
// keeps the shown shape up to 1080 lines, a preset its width at most.
// outputSize() works out the same sizes.
QString pictureFilters(const SegmentEncoder::Job &job)
{
    QString sFilters;
    // The run's last picture is the one before its end (its sound runs on
    // to the grid, so -t cannot end both).
    if (job.dEnd > job.dStart)
        sFilters += QStringLiteral("trim=end=%1,").arg(QString::number(job.dEnd - job.dStart, 'f', 6));
    if (job.picture.bInterlaced)
        sFilters += QStringLiteral("yadif=mode=send_frame:parity=auto:deint=all,");
    if (job.preset.bOriginal)
        sFilters += QStringLiteral("scale=w='round(oh*dar/2)*2':h='trunc(min(ih,%1)/2)*2'").arg(Presets::MaxOriginalHeight);
    else
        sFilters += QStringLiteral("scale=w='round(min(iw*sar,%1)/2)*2':h='round(ow/dar/2)*2'").arg(job.preset.iWidth);
    return sFilters + QStringLiteral(",setsar=1");
}

// The sound of an encoding run, in movie time from the run's start: silence
// where the input has none yet (a stream that starts after the picture),
// then the AAC packets on one grid for the whole movie, AacFrame samples
// apart from its time 0, whichever run makes them. A run's sound starts at
// the first grid point at or after its start, the encoder's priming in its
// first packet, and ends at the first one at or after its end: where the
// segment that follows it, made by any run, ends or starts its own. So the
// sound of two runs never overlaps and leaves no gap.
QString soundFilters(const SegmentEncoder::Job &job)
{
    const auto gridAt = [](double dSeconds) {
        const qint64 iSample = std::llround(dSeconds * SegmentEncoder::AudioRate);
        return (iSample + SegmentEncoder::AacFrame - 1) / SegmentEncoder::AacFrame * SegmentEncoder::AacFrame;
    };
    const qint64 iStart = std::llround(job.dStart * SegmentEncoder::AudioRate);
    // The encoder's first packet comes AacPriming samples before the first
    // sample it is given.
    const qint64 iFirst = gridAt(job.dStart) - iStart + SegmentEncoder::AacPriming;
    QString sFilters = QStringLiteral("aresample=%1:async=1:first_pts=0,atrim=start_sample=%2")
                           .arg(SegmentEncoder::AudioRate)
                           .arg(iFirst);
    if (job.dEnd > job.dStart) {
        const qint64 iEnd = gridAt(job.dEnd) - iStart;
        if (iEnd > iFirst)
            sFilters += QStringLiteral(":end_sample=%1").arg(iEnd);
    }
    return sFilters;
}

} // namespace

SegmentEncoder::SegmentEncoder(QObject *parent, int iProcessTimeoutMs, int iShutdownGraceMs, int iLandlockAbi)
    : ConfinedProcess(parent, iProcessTimeoutMs, iShutdownGraceMs, iLandlockAbi)
{
    setStopSignal(SIGKILL);
}

int SegmentEncoder::videoKbps(const Job &job)
{
    return job.preset.bOriginal ? originalVideoKbps(job) : job.preset.iVideoKbps;
}

void SegmentEncoder::outputSize(const Job &job, int *pWidth, int *pHeight)
{
    int iWidth = 0;
    int iHeight = 0;
    if (job.iInputWidth > 0 && job.iInputHeight > 0) {
        // As the filters work it out (in doubles, as ffmpeg's expressions):
        // the picture turned first (a quarter turn swaps its sides and its
        // pixels' shape), then scaleFilter()'s sizes.
        double dWidth = job.iInputWidth;
        double dHeight = job.iInputHeight;
        const MediaProbe::Picture &picture = job.picture;
        double dSar = picture.iSarNum > 0 && picture.iSarDen > 0 ? double(picture.iSarNum) / picture.iSarDen : 1.0;
        if (picture.iRotation == 90 || picture.iRotation == 270) {
            std::swap(dWidth, dHeight);
            dSar = 1.0 / dSar;
        }
        const double dDar = dWidth / dHeight * dSar;
        const auto even = [](double dValue) { return int(std::round(dValue / 2)) * 2; };
        if (job.preset.bOriginal) {
            iHeight = int(std::trunc(qMin(dHeight, double(Presets::MaxOriginalHeight)) / 2)) * 2;
            iWidth = even(iHeight * dDar);
        } else {
            iWidth = even(qMin(dWidth * dSar, double(job.preset.iWidth)));
            iHeight = even(iWidth / dDar);
        }
    }
    if (pWidth)
        *pWidth = iWidth;
    if (pHeight)
        *pHeight = iHeight;
}

int SegmentEncoder::segmentSeconds(bool bCopy)
{
    return bCopy ? Presets::CopySegmentSeconds : Presets::SegmentSeconds;
}

QStringList SegmentEncoder::arguments(const Job &job)
{
    const QString sStart = QString::number(job.dStart, 'f', 6);
    QStringList args = {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                        QStringLiteral("error"), QStringLiteral("-y")};
    // A copy always runs over the whole file in one run, its times as the
    // file has them from its start (the TS muxer moves them all on by what
    // comes before time 0: a B-frame stream's first decode time, the AAC
    // priming). An encode starts exactly at its first segment, counted from
    // the input's first video frame, and its times are those of the whole
    // movie: its first picture is at the segment's planned start, the first
    // run's too.
    if (!job.bCopy)
        args << QStringLiteral("-ss") << QString::number(job.picture.dVideoStart + job.dStart, 'f', 6);
    // Only local files are read, whatever the input refers to; "file:"
    // keeps a name with a colon (or one starting with "-") from reading as a
    // protocol or an option.
    args << QStringLiteral("-protocol_whitelist") << QStringLiteral("file") << QStringLiteral("-i") << QStringLiteral("file:") + job.sInput;
    if (!job.bCopy)
        args << QStringLiteral("-output_ts_offset") << sStart;
    // A burnt-in subtitle is drawn before the scale, at the input's size.
    const bool bBurn = !job.bCopy && job.iBurnSubtitle >= 0;
    if (bBurn)
        args << QStringLiteral("-map") << QStringLiteral("[v]");
    else
        args << QStringLiteral("-map") << QStringLiteral("0:v:0");
    args << QStringLiteral("-map") << (job.iAudio >= 0 ? QStringLiteral("0:%1").arg(job.iAudio) : QStringLiteral("0:a:0?"))
         << QStringLiteral("-sn") << QStringLiteral("-dn");

    const int iSeconds = segmentSeconds(job.bCopy);
    if (job.bCopy) {
        args << QStringLiteral("-c") << QStringLiteral("copy");
    } else {
        const int iVideoKbps = videoKbps(job);
        const QString sScale = pictureFilters(job);
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("veryfast") << QStringLiteral("-profile:v") << QStringLiteral("main")
             << QStringLiteral("-b:v") << kbps(iVideoKbps) << QStringLiteral("-maxrate") << kbps(iVideoKbps)
             << QStringLiteral("-bufsize") << kbps(2 * iVideoKbps);
        if (bBurn)
            args << QStringLiteral("-filter_complex")
                 << QStringLiteral("[0:v:0][0:%1]overlay=eof_action=pass,%2[v]").arg(job.iBurnSubtitle).arg(sScale);
        else
            args << QStringLiteral("-vf") << sScale;
        args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-force_key_frames")
             << QStringLiteral("expr:gte(t,n_forced*%1)").arg(iSeconds) << QStringLiteral("-sc_threshold")
             << QStringLiteral("0") << QStringLiteral("-bf") << QStringLiteral("0") << QStringLiteral("-af")
             << soundFilters(job) << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << kbps(job.preset.iAudioKbps)
             << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-ar") << QString::number(AudioRate);
    }
    args << QStringLiteral("-muxdelay") << QStringLiteral("0") << QStringLiteral("-muxpreload") << QStringLiteral("0")
         << QStringLiteral("-f") << QStringLiteral("hls") << QStringLiteral("-hls_time") << QString::number(iSeconds)
         << QStringLiteral("-hls_playlist_type") << QStringLiteral("vod") << QStringLiteral("-hls_flags")
         << QStringLiteral("temp_file") << QStringLiteral("-start_number") << QString::number(job.iFirst + 1)
         << QStringLiteral("-hls_segment_filename")
         << MovieFiles::path(QString(job.sFolder).replace(QLatin1Char('%'), QStringLiteral("%%")), QStringLiteral("stream-%03d.ts"))
         << MovieFiles::path(job.sFolder, RunPlaylist);
    return args;
}

bool SegmentEncoder::start(const Job &job)
{
    const QStringList args = arguments(job);
    Logger::info(QStringLiteral("ENCODER ffmpeg from %1 for file %2")
                     .arg(MovieFiles::segment(job.iFirst), job.sInput));
    Logger::debug(QStringLiteral("ENCODER execute ffmpeg with %1").arg(args.join(QLatin1Char(' '))));
    return startConfined(job.sFolder, Program, args);
}
