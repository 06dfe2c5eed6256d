#ifndef MOVIEPICTURES_H
#define MOVIEPICTURES_H

#include "library/moviefiles.h"
#include "media/framegrabber.h"

#include <QByteArray>
#include <QString>

// The pictures of a video: a poster (one frame from about 10 % in, as
// JPEG) and the seek bar's preview thumbnails (a frame every
// ThumbnailSeconds, tiled into JPEG sheets of SheetColumns x SheetRows, and
// a WebVTT track whose cues name each tile: "thumbs-0.jpg#xywh=X,Y,W,H").
// Every file is written whole under its name (WholeFile), and named as
// MovieFiles names it.
class MoviePictures
{
public:
    static constexpr double PosterShare = 0.1;
    static constexpr int PosterWidth = 400;
    static constexpr int ThumbnailWidth = 160;
    static constexpr int ThumbnailSeconds = 10;
    static constexpr int SheetColumns = 10;
    static constexpr int SheetRows = 10;
    static constexpr int JpegQuality = 80;
    // The bound on all the thumbnails of one input.
    static constexpr int ThumbnailsTimeoutMs = 120000;

    // Writes the poster of sInput to sOutput; false when no frame could be
    // had or the file could not be written (nothing is left then). In the
    // latter case pWriteError (when given) says which file and why, as
    // "PATH: REASON": the input is fine, and a later try may succeed.
    static bool writePoster(const QString &sInput, const QString &sOutput, QString *pWriteError = nullptr);
    // Writes the thumbnails' sheets and thumbs.vtt into sFolder for an
    // input of dDuration seconds; false (nothing left) on failure, with
    // pWriteError as for the poster. pStats, when given, receives what the
    // decode cost. goOn, when given, is asked before each frame and each
    // file: no ends the work, and nothing is left.
    static bool writeThumbnails(const QString &sInput, const QString &sFolder, double dDuration,
                                FrameGrabber::Stats *pStats = nullptr, const FrameGrabber::GoOn &goOn = {},
                                QString *pWriteError = nullptr);
    // The log line's text for a picture that could not be written: sWhat
    // ("poster", "thumbnails") and the write error.
    static QString unwrittenText(const QString &sWhat, const QString &sWriteError);
    // thumbs.vtt's text for iTiles tiles of iWidth x iHeight over dDuration.
    static QByteArray thumbnailsTrack(double dDuration, int iTiles, int iWidth, int iHeight);
    // "HH:MM:SS.mmm".
    static QString cueTime(double dSeconds);
};

#endif // MOVIEPICTURES_H
