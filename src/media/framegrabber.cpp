/*
 * Grabs still pictures from a video at given times with libavformat, libavcodec and swscale. Each
 * public call builds one VideoDecode, whose constructor opens the input and the decoder. For each
 * time, it seeks to a key frame, flushes the decoder, decodes a single frame and turns it into an
 * upright RGB image. The deadline runs from construction, so in framesAt() all times share it. A
 * picture that cannot be made is a null QImage.
 */
#include "media/framegrabber.h"

#include "media/avinput.h"

#include <QTransform>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// Frame threads would hold back a frame per thread before the first comes
// out; two slice threads cost nothing in latency.
constexpr int kGrabberThreads = 2;
// A key frame's group is decoded up to its first frame; a stream that gives
// none within this many packets is taken as undecodable there.
constexpr int kGrabberMaxPackets = 600;

// One opened video stream with its decoder and scaler.
class VideoDecode
{
public:
    // The order is fixed: the stream's parameters must be known before a stream is picked, and the
    // thread settings must be in place before avcodec_open2(). pStats may be null.
    VideoDecode(const QString &sPath, int iTimeoutMs, FrameGrabber::Stats *pStats)
        : m_input(sPath, iTimeoutMs)
        , m_pStats(pStats)
    {
        if (!m_input.findStreamInfo())
            return;
        m_iStream = m_input.videoStream();
        if (m_iStream < 0)
            return;
        m_input.readOnly(m_iStream);
        AVStream *pStream = m_input.context()->streams[m_iStream];
        const AVCodec *pCodec = avcodec_find_decoder(pStream->codecpar->codec_id);
        if (!pCodec)
            return;
        m_pCodec = avcodec_alloc_context3(pCodec);
        m_pFrame = av_frame_alloc();
        m_pPacket = av_packet_alloc();
        if (!m_pCodec || !m_pFrame || !m_pPacket
            || avcodec_parameters_to_context(m_pCodec, pStream->codecpar) < 0) {
            // isOpen() looks at the stream index alone, so resetting it is what marks the decoder
            // as unusable.
            m_iStream = -1;
            return;
        }
        m_pCodec->thread_count = kGrabberThreads;
        m_pCodec->thread_type = FF_THREAD_SLICE;
        if (avcodec_open2(m_pCodec, pCodec, nullptr) < 0) {
            m_iStream = -1;
            return;
        }
        m_dRotation = rotation(pStream);
    }
    // The FFmpeg and swscale free functions accept null, so this also works after a constructor
    // that stopped early. m_input closes after this body has run.
    ~VideoDecode()
    {
        sws_freeContext(m_pScaler);
        av_packet_free(&m_pPacket);
        av_frame_free(&m_pFrame);
        avcodec_free_context(&m_pCodec);
    }
    VideoDecode(const VideoDecode &) = delete;
    VideoDecode &operator=(const VideoDecode &) = delete;

    bool isOpen() const { return m_iStream >= 0; }
    bool expired() const { return m_input.expired(); }
    double duration() const { return m_input.durationSeconds(); }

    // The first frame from the key frame at or before dSeconds.
    QImage frameAt(double dSeconds, int iMaxWidth)
    {
        if (!isOpen() || expired())
            return QImage();
        AVStream *pStream = m_input.context()->streams[m_iStream];
        const int64_t iStart = pStream->start_time != AV_NOPTS_VALUE ? pStream->start_time : 0;
        // Turns seconds into the stream's own ticks, counted from its first timestamp. With a time
        // base of 1/90000 and a start of 126000, 2 s becomes 126000 + 180000 = 306000.
        const int64_t iTarget = iStart + int64_t(std::llround(qMax(0.0, dSeconds) / av_q2d(pStream->time_base)));
        if (m_pStats)
            ++m_pStats->iSeeks;
        if (av_seek_frame(m_input.context(), m_iStream, iTarget, AVSEEK_FLAG_BACKWARD) < 0) {
            // A file without an index may still read from its start.
            if (dSeconds > 0 || m_bRead)
                return QImage();
        }
        // From here on the demuxer may have left the start, so a later failed seek to 0 is no
        // longer forgiven.
        m_bRead = true;
        // Drops frames left over from the previous time and ends a drain; otherwise the next frame
        // could be an old one, or the decoder would refuse new packets.
        avcodec_flush_buffers(m_pCodec);
        return decodeOne(iMaxWidth);
    }

private:
    static double rotation(const AVStream *pStream)
    {
        size_t iSize = 0;
        const uint8_t *pMatrix = av_stream_get_side_data(pStream, AV_PKT_DATA_DISPLAYMATRIX, &iSize);
        // The display matrix is nine 32-bit numbers; a shorter block is not read. A matrix with no
        // usable angle counts as no rotation.
        if (!pMatrix || iSize < 9 * sizeof(int32_t))
            return 0;
        const double dAngle = av_display_rotation_get(reinterpret_cast<const int32_t *>(pMatrix));
        return std::isnan(dAngle) ? 0 : dAngle;
    }

    // Asks the decoder for a frame first and feeds it one packet whenever it answers EAGAIN. It
    // ends with the first frame, at the packet limit, on an error, at the deadline, or when a
    // drained decoder has nothing left.
    QImage decodeOne(int iMaxWidth)
    {
        int iPackets = 0;
        bool bDraining = false;
        while (!expired()) {
            const int iReceived = avcodec_receive_frame(m_pCodec, m_pFrame);
            if (iReceived == 0) {
                if (m_pStats)
                    ++m_pStats->iDecoded;
                QImage image = toImage(iMaxWidth);
                av_frame_unref(m_pFrame);
                return image;
            }
            // While draining no more input will come, so EAGAIN ends the search as well.
            if (iReceived != AVERROR(EAGAIN) || bDraining)
                return QImage();
            // Counts each attempt to read, whichever stream the packet belongs to.
            if (++iPackets > kGrabberMaxPackets)
                return QImage();
            const int iRead = av_read_frame(m_input.context(), m_pPacket);
            if (iRead < 0) {
                // The end: the frames the decoder still holds.
                avcodec_send_packet(m_pCodec, nullptr);
                bDraining = true;
                continue;
            }
            if (m_pPacket->stream_index == m_iStream) {
                if (m_pStats)
                    ++m_pStats->iPackets;
                const int iSent = avcodec_send_packet(m_pCodec, m_pPacket);
                // A damaged packet is passed over, as a later one may still give a frame.
                if (iSent < 0 && iSent != AVERROR(EAGAIN) && iSent != AVERROR_INVALIDDATA) {
                    av_packet_unref(m_pPacket);
                    return QImage();
                }
            }
            // Each packet read holds a reference that must be released, also when it belongs to
            // another stream.
            av_packet_unref(m_pPacket);
        }
        return QImage();
    }

    // Sizes are worked out as displayed, but scaling happens before turning. For a 1920x1080 frame
    // with a quarter turn and a limit of 320, the display size is 1080x1920, the output 320x569,
    // so the scaler makes 569x320 and the turn at the end gives 320x569.
    QImage toImage(int iMaxWidth)
    {
        const int iWidth = m_pFrame->width;
        const int iHeight = m_pFrame->height;
        if (iWidth <= 0 || iHeight <= 0 || iMaxWidth <= 0)
            return QImage();
        // The display aspect: pixels that are not square are widened or
        // narrowed; a quarter turn swaps the sides.
        AVRational aspect = m_pFrame->sample_aspect_ratio;
        // The frame's own pixel shape comes first, then the stream's, then square pixels. At
        // 16:15, a 720x576 frame is shown 768 wide.
        if (aspect.num <= 0 || aspect.den <= 0)
            aspect = m_input.context()->streams[m_iStream]->sample_aspect_ratio;
        const double dAspect = aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0;
        // True for an odd number of quarter turns: -90 and 90 swap the sides, 180 does not.
        const bool bTurned = std::fmod(std::fabs(std::round(m_dRotation / 90.0)), 2.0) == 1.0;
        double dDisplayWidth = iWidth * dAspect;
        double dDisplayHeight = iHeight;
        if (bTurned)
            std::swap(dDisplayWidth, dDisplayHeight);
        // A smaller picture is not enlarged: the limit applies to the width as displayed.
        int iOutWidth = qMin(iMaxWidth, qMax(1, int(std::lround(dDisplayWidth))));
        int iOutHeight = qMax(1, int(std::lround(iOutWidth * dDisplayHeight / dDisplayWidth)));
        if (bTurned)
            std::swap(iOutWidth, iOutHeight);

        // Reuses the scaler while sizes and format stay the same, and replaces it when they change
        // in mid-stream.
        m_pScaler = sws_getCachedContext(m_pScaler, iWidth, iHeight, AVPixelFormat(m_pFrame->format), iOutWidth,
                                         iOutHeight, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!m_pScaler)
            return QImage();
        // swscale's vector code may write past the end of a row: it scales
        // into padded planes of its own, then the rows are copied out.
        uint8_t *planes[4] = {};
        int strides[4] = {};
        if (av_image_alloc(planes, strides, iOutWidth, iOutHeight, AV_PIX_FMT_RGB24, 64) < 0)
            return QImage();
        QImage image;
        if (sws_scale(m_pScaler, m_pFrame->data, m_pFrame->linesize, 0, iHeight, planes, strides) == iOutHeight) {
            image = QImage(iOutWidth, iOutHeight, QImage::Format_RGB888);
            // Copied row by row because the padded plane and the QImage may have different row
            // lengths. The null check covers an image that could not be allocated.
            for (int y = 0; y < iOutHeight && !image.isNull(); ++y)
                memcpy(image.scanLine(y), planes[0] + qsizetype(y) * strides[0], size_t(iOutWidth) * 3);
        }
        av_freep(&planes[0]);
        if (image.isNull())
            return QImage();
        // Rounded to whole quarter turns: an angle of -90 gives -1, and so a clockwise turn of 90.
        const int iTurns = int(std::lround(m_dRotation / 90.0)) % 4;
        // The matrix turns counter-clockwise; QTransform turns clockwise.
        if (iTurns != 0)
            image = image.transformed(QTransform().rotate(-90.0 * iTurns));
        return image;
    }

    AvInput m_input;
    FrameGrabber::Stats *m_pStats;
    int m_iStream = -1;
    bool m_bRead = false;
    double m_dRotation = 0;
    AVCodecContext *m_pCodec = nullptr;
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr;
    SwsContext *m_pScaler = nullptr;
};

} // namespace

QImage FrameGrabber::frameAt(const QString &sPath, double dSeconds, int iMaxWidth, int iTimeoutMs)
{
    VideoDecode decode(sPath, iTimeoutMs, nullptr);
    return decode.frameAt(dSeconds, iMaxWidth);
}

QImage FrameGrabber::frameAtShare(const QString &sPath, double dShare, int iMaxWidth, int iTimeoutMs)
{
    VideoDecode decode(sPath, iTimeoutMs, nullptr);
    // The share is held between 0 and 1: 0.5 of a 120 s film asks for 60 s. With an unknown
    // duration the time is 0, whatever the share.
    return decode.frameAt(decode.duration() * qBound(0.0, dShare, 1.0), iMaxWidth);
}

// The result has one entry per time, in the order given, so callers can match them by index. The
// file is opened once for all times. An empty goOn means the run cannot be cancelled.
QList<QImage> FrameGrabber::framesAt(const QString &sPath, const QList<double> &times, int iMaxWidth,
                                     int iTimeoutMs, Stats *pStats, const GoOn &goOn)
{
    QList<QImage> frames;
    frames.reserve(times.size());
    VideoDecode decode(sPath, iTimeoutMs, pStats);
    for (const double dSeconds : times) {
        if (goOn && !goOn()) {
            if (pStats)
                pStats->bCancelled = true;
            // The times not reached get null images, which keeps the list as long as times.
            while (frames.size() < times.size())
                frames.append(QImage());
            break;
        }
        frames.append(decode.frameAt(dSeconds, iMaxWidth));
    }
    if (pStats)
        pStats->bExpired = decode.expired();
    return frames;
}
