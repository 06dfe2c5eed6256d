#include "media/mediaprobe.h"

#include "media/avinput.h"

#include <QStringList>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

// The stream libavformat would pick of the type, leaving out cover art;
// -1 when there is none.
int bestStream(AVFormatContext *pContext, AVMediaType type)
{
    const int iStream = av_find_best_stream(pContext, type, -1, -1, nullptr, 0);
    if (iStream < 0 || (pContext->streams[iStream]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return -1;
    return iStream;
}

// A stream's tag as text, without control characters (it reaches JSON,
// playlists and menus); empty when the stream has none.
QString streamTag(const AVStream *pStream, const char *pKey)
{
    const AVDictionaryEntry *pEntry = av_dict_get(pStream->metadata, pKey, nullptr, 0);
    if (!pEntry || !pEntry->value)
        return QString();
    QString sValue = QString::fromUtf8(pEntry->value).left(200);
    sValue.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return sValue.trimmed();
}

} // namespace

double MediaProbe::durationSeconds(const QString &sPath, int iTimeoutMs)
{
    AvInput input(sPath, iTimeoutMs);
    if (!input.context())
        return 0;
    if (input.context()->duration <= 0)
        input.findStreamInfo();
    return input.expired() ? 0 : input.durationSeconds();
}

MediaProbe::Info MediaProbe::probe(const QString &sPath, int iTimeoutMs)
{
    Info info;
    AvInput input(sPath, iTimeoutMs);
    if (!input.findStreamInfo())
        return info;
    AVFormatContext *pContext = input.context();
    const int iVideo = input.videoStream();
    const int iAudio = bestStream(pContext, AVMEDIA_TYPE_AUDIO);
    if (iVideo >= 0) {
        const AVCodecParameters *pVideo = pContext->streams[iVideo]->codecpar;
        info.sVideoCodec = QString::fromLatin1(avcodec_get_name(pVideo->codec_id));
        info.iWidth = pVideo->width;
        info.iHeight = pVideo->height;
    }
    if (iAudio >= 0)
        info.sAudioCodec = QString::fromLatin1(avcodec_get_name(pContext->streams[iAudio]->codecpar->codec_id));
    for (unsigned int i = 0; i < pContext->nb_streams; ++i) {
        const AVStream *pStream = pContext->streams[i];
        const AVMediaType type = pStream->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        Info::Track track;
        track.iIndex = int(i);
        track.sCodec = QString::fromLatin1(avcodec_get_name(pStream->codecpar->codec_id));
        track.sLanguage = streamTag(pStream, "language");
        track.sTitle = streamTag(pStream, "title");
        track.bDefault = (pStream->disposition & AV_DISPOSITION_DEFAULT) != 0;
        if (type == AVMEDIA_TYPE_AUDIO) {
            track.iChannels = pStream->codecpar->ch_layout.nb_channels;
            info.audio.append(track);
        } else {
            const AVCodecDescriptor *pDescriptor = avcodec_descriptor_get(pStream->codecpar->codec_id);
            track.bImage = pDescriptor && (pDescriptor->props & AV_CODEC_PROP_BITMAP_SUB);
            track.bForced = (pStream->disposition & AV_DISPOSITION_FORCED) != 0;
            info.subtitles.append(track);
        }
    }
    info.dDuration = input.durationSeconds();
    // A movie is as long as its picture: sound that runs on past the last
    // frame would make segments of sound alone.
    if (iVideo >= 0) {
        const AVStream *pStream = pContext->streams[iVideo];
        if (pStream->duration > 0 && pStream->duration != AV_NOPTS_VALUE) {
            const double dVideo = double(pStream->duration) * av_q2d(pStream->time_base);
            if (dVideo > 0 && dVideo < info.dDuration)
                info.dDuration = dVideo;
        }
    }
    return input.expired() ? Info() : info;
}

bool MediaProbe::canCopy(const Info &info, int iAudio)
{
    if (info.sVideoCodec != QLatin1String("h264"))
        return false;
    const int iChosen = iAudio >= 0 ? iAudio : defaultAudio(info);
    QString sAudio = info.sAudioCodec;
    if (iChosen >= 0) {
        const Info::Track *pTrack = audioTrack(info, iChosen);
        if (!pTrack)
            return false;
        sAudio = pTrack->sCodec;
    }
    return sAudio.isEmpty() || sAudio == QLatin1String("aac") || sAudio == QLatin1String("mp3");
}

const MediaProbe::Info::Track *MediaProbe::audioTrack(const Info &info, int iIndex)
{
    for (const Info::Track &track : info.audio) {
        if (track.iIndex == iIndex)
            return &track;
    }
    return nullptr;
}

const MediaProbe::Info::Track *MediaProbe::subtitleTrack(const Info &info, int iIndex)
{
    for (const Info::Track &track : info.subtitles) {
        if (track.iIndex == iIndex)
            return &track;
    }
    return nullptr;
}

bool MediaProbe::isTextSubtitle(const QString &sCodec)
{
    static const QStringList text = {QStringLiteral("subrip"), QStringLiteral("ass"), QStringLiteral("ssa"),
                                     QStringLiteral("mov_text"), QStringLiteral("webvtt"), QStringLiteral("text")};
    return text.contains(sCodec);
}

QList<double> MediaProbe::keyFrames(const QString &sPath, int iTimeoutMs)
{
    AvInput input(sPath, iTimeoutMs);
    if (!input.findStreamInfo())
        return {};
    AVFormatContext *pContext = input.context();
    const int iVideo = input.videoStream();
    if (iVideo < 0)
        return {};
    // Only the video's packets are read; the demuxer may skip the rest.
    input.readOnly(iVideo);
    const AVStream *pStream = pContext->streams[iVideo];
    const int64_t iStart = pStream->start_time != AV_NOPTS_VALUE ? pStream->start_time : 0;
    const double dTimeBase = av_q2d(pStream->time_base);

    QList<double> times;
    AVPacket *pPacket = av_packet_alloc();
    if (!pPacket)
        return {};
    while (av_read_frame(pContext, pPacket) >= 0) {
        if (pPacket->stream_index == iVideo && (pPacket->flags & AV_PKT_FLAG_KEY)) {
            const int64_t iTime = pPacket->pts != AV_NOPTS_VALUE ? pPacket->pts : pPacket->dts;
            if (iTime != AV_NOPTS_VALUE)
                times.append(double(iTime - iStart) * dTimeBase);
        }
        av_packet_unref(pPacket);
        if (input.expired())
            break;
    }
    av_packet_free(&pPacket);
    if (input.expired())
        return {};
    std::sort(times.begin(), times.end());
    return times;
}

int MediaProbe::defaultAudio(const Info &info)
{
    for (const Info::Track &track : info.audio) {
        if (track.bDefault)
            return track.iIndex;
    }
    return info.audio.isEmpty() ? -1 : info.audio.first().iIndex;
}
