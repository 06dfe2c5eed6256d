#include "media/mediaprobe.h"

#include "media/avinput.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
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

// How far a player turns the stream's picture clockwise, from its display
// matrix, as ffmpeg turns it when it decodes: 0, 90, 180 or 270.
int displayRotation(const AVStream *pStream)
{
    size_t iSize = 0;
    const uint8_t *pMatrix = av_stream_get_side_data(pStream, AV_PKT_DATA_DISPLAYMATRIX, &iSize);
    if (!pMatrix || iSize < 9 * sizeof(int32_t))
        return 0;
    // The matrix turns counterclockwise.
    const double dDegrees = -av_display_rotation_get(reinterpret_cast<const int32_t *>(pMatrix));
    if (!std::isfinite(dDegrees))
        return 0;
    const int iQuarters = int(std::lround(dDegrees / 90.0));
    return ((iQuarters % 4) + 4) % 4 * 90;
}

// Where the picture ends, in seconds from the stream's start, as its last
// packets say: for a container that gives no stream duration (Matroska) and
// whose own duration is that of its longest stream, often the sound. The
// last seconds of the file are read. 0 when it cannot be told.
double videoEndSeconds(AVFormatContext *pContext, AVStream *pStream)
{
    constexpr int64_t kTailSeconds = 10;
    if (pContext->duration <= 0)
        return 0;
    const int64_t iStart = pContext->start_time != AV_NOPTS_VALUE ? pContext->start_time : 0;
    const int64_t iTarget = iStart + qMax<int64_t>(0, pContext->duration - kTailSeconds * AV_TIME_BASE);
    if (avformat_seek_file(pContext, -1, INT64_MIN, iTarget, iTarget, 0) < 0)
        return 0;
    AVPacket *pPacket = av_packet_alloc();
    int64_t iEnd = AV_NOPTS_VALUE;
    while (pPacket && av_read_frame(pContext, pPacket) >= 0) {
        if (pPacket->stream_index == pStream->index && pPacket->pts != AV_NOPTS_VALUE) {
            const int64_t iPacketEnd = pPacket->pts + qMax<int64_t>(0, pPacket->duration);
            if (iEnd == AV_NOPTS_VALUE || iPacketEnd > iEnd)
                iEnd = iPacketEnd;
        }
        av_packet_unref(pPacket);
    }
    av_packet_free(&pPacket);
    if (iEnd == AV_NOPTS_VALUE)
        return 0;
    const int64_t iStreamStart = pStream->start_time != AV_NOPTS_VALUE ? pStream->start_time : 0;
    return double(iEnd - iStreamStart) * av_q2d(pStream->time_base);
}

// How much of a file cut short can be played, in seconds from the stream's
// start: the time of the first frame that its index places past the file's
// end. 0 when every indexed frame is in the file (or there is no index).
double playableSeconds(AVFormatContext *pContext, AVStream *pStream)
{
    const int64_t iFileBytes = pContext->pb ? avio_size(pContext->pb) : -1;
    const int iEntries = avformat_index_get_entries_count(pStream);
    if (iFileBytes <= 0 || iEntries <= 0)
        return 0;
    const int64_t iStart = pStream->start_time != AV_NOPTS_VALUE ? pStream->start_time : 0;
    for (int i = 0; i < iEntries; ++i) {
        const AVIndexEntry *pEntry = avformat_index_get_entry(pStream, i);
        if (pEntry && pEntry->pos + pEntry->size > iFileBytes)
            return qMax(0.0, double(pEntry->timestamp - iStart) * av_q2d(pStream->time_base));
    }
    return 0;
}

// The codecs parameter of one stream (RFC 6381), or empty when a browser
// has no name for its codec.
QString probeCodecName(const AVCodecParameters *pCodec)
{
    switch (pCodec->codec_id) {
    case AV_CODEC_ID_H264:
        // avcC: version, profile, the constraint flags, level.
        if (pCodec->extradata_size >= 4 && pCodec->extradata[0] == 1)
            return QString::asprintf("avc1.%02X%02X%02X", pCodec->extradata[1], pCodec->extradata[2], pCodec->extradata[3]);
        return QString::asprintf("avc1.%02X00%02X", qMax(0, pCodec->profile) & 0xff, qMax(0, pCodec->level) & 0xff);
    case AV_CODEC_ID_HEVC:
        return QString::asprintf("hvc1.%d.6.L%d.B0", qMax(1, pCodec->profile), qMax(0, pCodec->level));
    case AV_CODEC_ID_VP8:
        return QStringLiteral("vp8");
    case AV_CODEC_ID_VP9:
        return QString::asprintf("vp09.%02d.%02d.08", qMax(0, pCodec->profile), pCodec->level > 0 ? pCodec->level : 10);
    case AV_CODEC_ID_AV1:
        return QString::asprintf("av01.%d.%02dM.08", qMax(0, pCodec->profile), pCodec->level > 0 ? pCodec->level : 8);
    case AV_CODEC_ID_AAC:
        // Object types: LC 2, HE 5, HE v2 29 (ffmpeg's profile is one less).
        return QStringLiteral("mp4a.40.%1").arg(pCodec->profile >= 0 ? pCodec->profile + 1 : 2);
    case AV_CODEC_ID_MP3:
        return QStringLiteral("mp4a.6B");
    case AV_CODEC_ID_OPUS:
        return QStringLiteral("opus");
    case AV_CODEC_ID_VORBIS:
        return QStringLiteral("vorbis");
    case AV_CODEC_ID_FLAC:
        return QStringLiteral("flac");
    case AV_CODEC_ID_AC3:
        return QStringLiteral("ac-3");
    case AV_CODEC_ID_EAC3:
        return QStringLiteral("ec-3");
    default:
        return QString();
    }
}

QString probeBrowserType(const AVFormatContext *pContext, int iVideo, int iAudio)
{
    const QString sFormat = QString::fromLatin1(pContext->iformat->name);
    QString sType;
    if (sFormat.contains(QLatin1String("mp4")) || sFormat.contains(QLatin1String("mov")))
        sType = QStringLiteral("video/mp4");
    else if (sFormat.contains(QLatin1String("matroska")))
        sType = QStringLiteral("video/x-matroska");
    else if (sFormat == QLatin1String("mpegts"))
        sType = QStringLiteral("video/mp2t");
    else if (sFormat == QLatin1String("ogg"))
        sType = QStringLiteral("video/ogg");
    if (sType.isEmpty() || iVideo < 0)
        return QString();
    QStringList codecs{probeCodecName(pContext->streams[iVideo]->codecpar)};
    if (iAudio >= 0)
        codecs << probeCodecName(pContext->streams[iAudio]->codecpar);
    // A codec without a name here: the browser cannot be asked about it.
    if (codecs.contains(QString()))
        return QString();
    // Matroska with only WebM's codecs is WebM.
    static const QStringList webmCodecs{QStringLiteral("vp8"), QStringLiteral("vp09"), QStringLiteral("av01"),
                                        QStringLiteral("opus"), QStringLiteral("vorbis")};
    if (sType == QLatin1String("video/x-matroska")
        && std::all_of(codecs.cbegin(), codecs.cend(), [](const QString &sCodec) {
               return std::any_of(webmCodecs.cbegin(), webmCodecs.cend(),
                                  [&sCodec](const QString &sWebm) { return sCodec.startsWith(sWebm); });
           }))
        sType = QStringLiteral("video/webm");
    return QStringLiteral("%1; codecs=\"%2\"").arg(sType, codecs.join(QStringLiteral(", ")));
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
        AVStream *pStream = pContext->streams[iVideo];
        const AVCodecParameters *pVideo = pStream->codecpar;
        info.sVideoCodec = QString::fromLatin1(avcodec_get_name(pVideo->codec_id));
        info.iWidth = pVideo->width;
        info.iHeight = pVideo->height;
        info.picture.iRotation = displayRotation(pStream);
        const AVRational sar = av_guess_sample_aspect_ratio(pContext, pStream, nullptr);
        if (sar.num > 0 && sar.den > 0) {
            info.picture.iSarNum = sar.num;
            info.picture.iSarDen = sar.den;
        }
        info.picture.bInterlaced =
            pVideo->field_order != AV_FIELD_UNKNOWN && pVideo->field_order != AV_FIELD_PROGRESSIVE;
        if (pStream->start_time != AV_NOPTS_VALUE && pContext->start_time != AV_NOPTS_VALUE)
            info.picture.dVideoStart = qMax(0.0, double(pStream->start_time) * av_q2d(pStream->time_base)
                                             - double(pContext->start_time) / AV_TIME_BASE);
    }
    if (iAudio >= 0)
        info.sAudioCodec = QString::fromLatin1(avcodec_get_name(pContext->streams[iAudio]->codecpar->codec_id));
    info.sBrowserType = probeBrowserType(pContext, iVideo, iAudio);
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
            if (pStream->start_time != AV_NOPTS_VALUE && pContext->start_time != AV_NOPTS_VALUE)
                track.dStart = double(pStream->start_time) * av_q2d(pStream->time_base)
                    - double(pContext->start_time) / AV_TIME_BASE;
            info.audio.append(track);
        } else {
            const AVCodecDescriptor *pDescriptor = avcodec_descriptor_get(pStream->codecpar->codec_id);
            track.bImage = pDescriptor && (pDescriptor->props & AV_CODEC_PROP_BITMAP_SUB);
            track.bForced = (pStream->disposition & AV_DISPOSITION_FORCED) != 0;
            info.subtitles.append(track);
        }
    }
    for (Info::Track &track : info.audio)
        track.dStart = qMax(0.0, track.dStart - info.picture.dVideoStart);
    info.dDuration = input.durationSeconds();
    // A movie is as long as its picture: sound that runs on past the last
    // frame would make segments of sound alone.
    if (iVideo >= 0) {
        AVStream *pStream = pContext->streams[iVideo];
        const double dVideo = pStream->duration > 0 && pStream->duration != AV_NOPTS_VALUE
            ? double(pStream->duration) * av_q2d(pStream->time_base)
            : videoEndSeconds(pContext, pStream);
        if (dVideo > 0 && dVideo < info.dDuration)
            info.dDuration = dVideo;
        // A file cut short still has the whole index at its front: the
        // movie is what can be played of it.
        const double dPlayable = playableSeconds(pContext, pContext->streams[iVideo]);
        if (dPlayable > 0 && dPlayable < info.dDuration) {
            info.dClaimedDuration = info.dDuration;
            info.dDuration = dPlayable;
        }
    }
    return input.expired() ? Info() : info;
}

bool MediaProbe::canCopy(const Info &info, int iAudio)
{
    // A browser shows neither a display matrix nor fields the right way.
    if (info.sVideoCodec != QLatin1String("h264") || info.picture.iRotation != 0 || info.picture.bInterlaced)
        return false;
    const int iChosen = iAudio >= 0 ? iAudio : defaultAudio(info);
    QString sAudio = info.sAudioCodec;
    if (iChosen >= 0) {
        const Info::Track *pTrack = audioTrack(info, iChosen);
        if (!pTrack || pTrack->dStart > LateSoundSeconds)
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
