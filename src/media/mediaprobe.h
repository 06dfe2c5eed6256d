#ifndef MEDIAPROBE_H
#define MEDIAPROBE_H

#include <QList>
#include <QString>

// Reads a media file's duration and streams with libavformat, within a time
// limit, through AvInput (regular local files only, opened without
// blocking).
class MediaProbe
{
public:
    static constexpr int TimeoutMs = 5000;
    // Sound that begins this long after the picture or more is not copied.
    static constexpr double LateSoundSeconds = 0.1;

    // The duration in seconds; 0 when it cannot be told in time, or when the
    // path is not a regular file (a folder, a FIFO). Only local files are
    // opened: a playlist inside the file cannot lead to the network.
    static double durationSeconds(const QString &sPath, int iTimeoutMs = TimeoutMs);

    // How a video's picture is shown, and where the movie's time 0 lies in
    // its file.
    struct Picture
    {
        // How far a player turns the picture clockwise to show it (the
        // stream's display matrix): 0, 90, 180 or 270.
        int iRotation = 0;
        // The shape of one pixel (the sample aspect ratio); 1:1 when the
        // file does not say.
        int iSarNum = 1;
        int iSarDen = 1;
        // The video is interlaced (its field order is top or bottom first,
        // not progressive or unknown).
        bool bInterlaced = false;
        // When the video's first frame comes, in seconds after the file's
        // start (its earliest stream); the movie's time 0 is that frame.
        double dVideoStart = 0;
    };

    // What the web player's presets need to know of an input.
    struct Info
    {
        double dDuration = 0;
        // libavcodec's codec names ("h264", "aac", "mp3"); empty when the
        // file has no such stream.
        QString sVideoCodec;
        QString sAudioCodec;
        // The video's coded size.
        int iWidth = 0;
        int iHeight = 0;
        Picture picture;
        // The file as a browser names what it can play as it is: the
        // container's type with the codecs of its picture and chosen sound
        // ('video/mp4; codecs="avc1.64001F, mp4a.40.2"'), for canPlayType()
        // and MediaSource.isTypeSupported(); empty for a container that no
        // browser plays.
        QString sBrowserType;
        // What the file's header claims the duration is, when less of it
        // can be played (dDuration): a file cut short, its index pointing
        // past its end. 0 when the whole file is there.
        double dClaimedDuration = 0;
        // One audio or subtitle stream of the input.
        struct Track
        {
            // The stream's index in the file (ffmpeg's "0:N").
            int iIndex = -1;
            // libavcodec's codec name ("aac", "subrip", "hdmv_pgs_subtitle").
            QString sCodec;
            // The stream's "language" tag as the file has it ("eng"), or empty.
            QString sLanguage;
            // The stream's "title" tag, or empty.
            QString sTitle;
            // Audio: the channel count; 0 for subtitles.
            int iChannels = 0;
            // The file marks the stream as its default.
            bool bDefault = false;
            // Subtitles: pictures (PGS, VobSub, DVB) rather than text.
            bool bImage = false;
            // Subtitles: the file marks the stream as forced.
            bool bForced = false;
            // Audio: how long after the movie's time 0 (the first video
            // frame) its sound begins, in seconds; 0 when it begins with or
            // before the picture.
            double dStart = 0;
        };
        QList<Track> audio;
        QList<Track> subtitles;
    };
    // Everything zero or empty when the file cannot be read in time (the
    // same rules as durationSeconds).
    static Info probe(const QString &sPath, int iTimeoutMs = TimeoutMs);
    // Whether the streams can be copied into TS segments that browsers
    // play: H.264 video, and AAC or MP3 audio or none; never a picture
    // that must be turned or deinterlaced to be shown right, nor sound that
    // begins after the picture (an encode fills it with silence).
    // iAudio: the audio stream that the movie is to have (its index in the
    // file); -1 for the default one (defaultAudio).
    static bool canCopy(const Info &info, int iAudio = -1);
    // The audio stream a movie gets when none is chosen: the one the file
    // marks as default, else the first; -1 when there is none.
    static int defaultAudio(const Info &info);
    // The audio / subtitle stream with the file index; null when the file
    // has no such stream of that kind.
    static const Info::Track *audioTrack(const Info &info, int iIndex);
    static const Info::Track *subtitleTrack(const Info &info, int iIndex);
    // Whether a subtitle codec is text that becomes WebVTT ("subrip", "ass",
    // "ssa", "mov_text", "webvtt", "text").
    static bool isTextSubtitle(const QString &sCodec);
    // The times of the video's key frames, in seconds from the movie's
    // start, ascending; empty when they cannot be read in time.
    static QList<double> keyFrames(const QString &sPath, int iTimeoutMs);
};

#endif // MEDIAPROBE_H
