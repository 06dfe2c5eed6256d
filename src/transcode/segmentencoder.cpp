#include "transcode/segmentencoder.h"

#include "core/logger.h"
#include "library/moviefiles.h"

#include <csignal>

namespace {

// The video bit rate for Original when it encodes: the 1080p rate scaled by
// the picture's area, and never below the phone's.
int originalVideoKbps(const SegmentEncoder::Job &job)
{
    const int iHeight = qMin(job.iInputHeight > 0 ? job.iInputHeight : Presets::MaxOriginalHeight,
                             Presets::MaxOriginalHeight);
    const int iWidth = job.iInputHeight > 0 ? qMax(1, job.iInputWidth * iHeight / job.iInputHeight) : 1920;
    const double dArea = double(iWidth) * iHeight / (1920.0 * 1080.0);
    return qBound(600, int(job.preset.iVideoKbps * dArea), job.preset.iVideoKbps);
}

QString kbps(int iKbps)
{
    return QString::number(iKbps) + QLatin1Char('k');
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
        // As the scale filter: the fixed side first, then the other one
        // rounded to the nearest even number (-2).
        const auto evenRescale = [](qint64 iA, qint64 iB, qint64 iC) {
            return int((iA * iB + iC) / (2 * iC)) * 2;
        };
        if (job.preset.bOriginal) {
            iHeight = qMin(job.iInputHeight, Presets::MaxOriginalHeight) / 2 * 2;
            iWidth = evenRescale(iHeight, job.iInputWidth, job.iInputHeight);
        } else {
            iWidth = qMin(job.iInputWidth, job.preset.iWidth) / 2 * 2;
            iHeight = evenRescale(iWidth, job.iInputHeight, job.iInputWidth);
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
    const QString sStart = QString::number(job.dStart, 'f', 3);
    QStringList args = {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                        QStringLiteral("error"), QStringLiteral("-y")};
    // A copy always runs over the whole file; an encode starts exactly at
    // its first segment, and its times stay those of the whole movie.
    const bool bSeek = !job.bCopy && job.iFirst > 0;
    if (bSeek)
        args << QStringLiteral("-ss") << sStart;
    // Only local files are read, whatever the input refers to; "file:"
    // keeps a name with a colon (or one starting with "-") from reading as a
    // protocol or an option.
    args << QStringLiteral("-protocol_whitelist") << QStringLiteral("file") << QStringLiteral("-i") << QStringLiteral("file:") + job.sInput;
    if (bSeek)
        args << QStringLiteral("-output_ts_offset") << sStart;
    if (!job.bCopy && job.dEnd > job.dStart)
        args << QStringLiteral("-t") << QString::number(job.dEnd - job.dStart, 'f', 3);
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
        // Even sizes, as 4:2:0 needs; Original keeps the input's width and
        // height up to 1080 lines.
        const QString sScale = job.preset.bOriginal
            ? QStringLiteral("scale=w=-2:h='trunc(min(ih,%1)/2)*2'").arg(Presets::MaxOriginalHeight)
            : QStringLiteral("scale=w='trunc(min(iw,%1)/2)*2':h=-2").arg(job.preset.iWidth);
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
             << QStringLiteral("0") << QStringLiteral("-bf") << QStringLiteral("0") << QStringLiteral("-c:a")
             << QStringLiteral("aac") << QStringLiteral("-b:a") << kbps(job.preset.iAudioKbps)
             << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-ar") << QStringLiteral("48000");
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
