/*
 * Reads a file's duration through libavformat and decides from codec names whether streams can be
 * copied. One deadline covers both the opening and the stream search, and a failure or a timeout
 * gives 0 rather than an error.
 */
#include "transcode/mediaprobe.h"

#include <QDeadlineTimer>
#include <QFile>

#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace {

// libavformat calls this during blocking work; a result of 1 makes it give up.
int interruptWhenExpired(void *pDeadline)
{
    return static_cast<const QDeadlineTimer *>(pDeadline)->hasExpired() ? 1 : 0;
}

} // namespace

double MediaProbe::durationSeconds(const QString &sPath, int iTimeoutMs)
{
    const QByteArray path = QFile::encodeName(sPath);
    struct stat status {};
    // The type is checked before the opening because opening a FIFO could block, out of reach of
    // the interrupt callback.
    if (path.isEmpty() || ::stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;

    av_log_set_level(AV_LOG_QUIET);
    QDeadlineTimer deadline(iTimeoutMs);
    AVFormatContext *pContext = avformat_alloc_context();
    if (!pContext)
        return 0;
    pContext->interrupt_callback.callback = interruptWhenExpired;
    pContext->interrupt_callback.opaque = &deadline;

    AVDictionary *pOptions = nullptr;
    av_dict_set(&pOptions, "protocol_whitelist", "file", 0);
    // "file:" keeps a name with a colon from reading as another protocol.
    const int iOpened = avformat_open_input(&pContext, ("file:" + path).constData(), nullptr, &pOptions);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&pOptions);
    if (iOpened < 0)
        return 0; // the context is freed on failure

    // Reading packets to find the duration is costly, so it is done only when the header gave none
    // and time is left.
    if (pContext->duration <= 0 && !deadline.hasExpired())
        avformat_find_stream_info(pContext, nullptr);
    // The duration counts in units of 1/AV_TIME_BASE second: 90500000 gives 90.5. An unknown
    // duration is negative and becomes 0.
    const double dSeconds = pContext->duration > 0 ? double(pContext->duration) / AV_TIME_BASE : 0;
    avformat_close_input(&pContext);
    return deadline.hasExpired() ? 0 : dSeconds;
}

MediaProbe::Info MediaProbe::probe(const QString &sPath, int iTimeoutMs)
{
    Info info;
    info.dDuration = durationSeconds(sPath, iTimeoutMs);
    return info;
}

// An empty audio codec stands for a file without sound: h264 alone passes, as does h264 with aac,
// but h264 with ac3 does not.
bool MediaProbe::canCopy(const Info &info)
{
    return info.sVideoCodec == QLatin1String("h264")
        && (info.sAudioCodec.isEmpty() || info.sAudioCodec == QLatin1String("aac") || info.sAudioCodec == QLatin1String("mp3"));
}

QList<double> MediaProbe::keyFrames(const QString &sPath, int iTimeoutMs)
{
    Q_UNUSED(sPath);
    Q_UNUSED(iTimeoutMs);
    return {};
}
