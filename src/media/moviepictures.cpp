/*
 * Makes a movie's still pictures: one poster JPEG, and sheets of small tiles with a WebVTT track
 * that maps stretches of time to rectangles on those sheets. Frames come from FrameGrabber, are
 * encoded to JPEG in memory and reach the disk through WholeFile. Tile number i stands for the
 * time i * ThumbnailSeconds in the grabbing, the sheet layout and the track alike, so the three
 * must change together. The track is written after its sheets, and a failure removes the sheets
 * already written.
 */
#include "media/moviepictures.h"

#include "core/wholefile.h"
#include "library/moviefiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cmath>
#include <cstring>

namespace {

// Writes the file whole; on failure pWriteError (when given) says which
// and why.
bool writePicture(const QString &sPath, const QByteArray &data, QString *pWriteError)
{
    QString sError;
    if (WholeFile::write(sPath, data, &sError))
        return true;
    if (pWriteError)
        *pWriteError = QStringLiteral("%1: %2").arg(sPath, sError);
    return false;
}

// Encodes in memory first, so a failed encode never touches sPath. In that case pWriteError stays
// as it was; only a failed write fills it.
bool saveJpeg(const QImage &image, const QString &sPath, QString *pWriteError)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    return buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "JPEG", MoviePictures::JpegQuality)
        && writePicture(sPath, jpeg, pWriteError);
}

// How many tiles cover the duration: one per started ThumbnailSeconds.
int thumbnailCount(double dDuration)
{
    // Written as a negation so that NaN is refused along with zero and negative durations.
    if (!(dDuration > 0) || !std::isfinite(dDuration))
        return 0;
    // The small subtraction keeps a quotient a hair above a whole number from adding a tile, and
    // qMax still gives a minute duration its one tile.
    return qMax(1, int(std::ceil(dDuration / MoviePictures::ThumbnailSeconds - 1e-9)));
}

} // namespace

// Rounds to whole milliseconds before splitting, so a carry reaches every field: 3725.5 s is
// 3725500 ms and gives "01:02:05.500", and 59.9996 s gives "00:01:00.000".
QString MoviePictures::cueTime(double dSeconds)
{
    const qint64 iMs = qMax<qint64>(0, std::llround(dSeconds * 1000));
    return QStringLiteral("%1:%2:%3.%4")
        .arg(iMs / 3600000, 2, 10, QLatin1Char('0'))
        .arg(iMs / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(iMs / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(iMs % 1000, 3, 10, QLatin1Char('0'));
}

QByteArray MoviePictures::thumbnailsTrack(double dDuration, int iTiles, int iWidth, int iHeight)
{
    const int iPerSheet = SheetColumns * SheetRows;
    QByteArray text("WEBVTT\n");
    for (int i = 0; i < iTiles; ++i) {
        const double dStart = double(i) * ThumbnailSeconds;
        // The last cue ends with the movie.
        const double dEnd = i + 1 == iTiles ? qMax(dDuration, dStart) : dStart + ThumbnailSeconds;
        const int iOnSheet = i % iPerSheet;
        text += QStringLiteral("\n%1 --> %2\n%3#xywh=%4,%5,%6,%7\n")
                    .arg(cueTime(dStart), cueTime(dEnd), MovieFiles::thumbnailSheet(i / iPerSheet))
                    .arg(iOnSheet % SheetColumns * iWidth)
                    .arg(iOnSheet / SheetColumns * iHeight)
                    .arg(iWidth)
                    .arg(iHeight)
                    .toUtf8();
    }
    return text;
}

QString MoviePictures::unwrittenText(const QString &sWhat, const QString &sWriteError)
{
    return QStringLiteral("PICTURES could not write the %1, none is left: %2").arg(sWhat, sWriteError);
}

// False with pWriteError untouched means that no frame was had or that it could not be encoded.
bool MoviePictures::writePoster(const QString &sInput, const QString &sOutput, QString *pWriteError)
{
    const QImage frame = FrameGrabber::frameAtShare(sInput, PosterShare, PosterWidth);
    if (frame.isNull())
        return false;
    return saveJpeg(frame, sOutput, pWriteError);
}

bool MoviePictures::writeThumbnails(const QString &sInput, const QString &sFolder, double dDuration,
                                   FrameGrabber::Stats *pStats, const FrameGrabber::GoOn &goOn, QString *pWriteError)
{
    const int iTiles = thumbnailCount(dDuration);
    if (iTiles == 0)
        return false;
    QList<double> times;
    times.reserve(iTiles);
    for (int i = 0; i < iTiles; ++i)
        times.append(double(i) * ThumbnailSeconds);

    FrameGrabber::Stats stats;
    const QList<QImage> frames
        = FrameGrabber::framesAt(sInput, times, ThumbnailWidth, ThumbnailsTimeoutMs, &stats, goOn);
    // Copied before the early returns below, so the caller can tell an expired or cancelled run
    // from a failed one.
    if (pStats)
        *pStats = stats;
    // Every tile has the size of the first frame; one that could not be had
    // stays dark. A run cut short by its time limit makes nothing.
    QSize tile;
    for (const QImage &frame : frames) {
        if (!frame.isNull()) {
            tile = frame.size();
            break;
        }
    }
    if (stats.bExpired || stats.bCancelled || tile.isEmpty())
        return false;

    const int iPerSheet = SheetColumns * SheetRows;
    const int iSheets = (iTiles + iPerSheet - 1) / iPerSheet;
    QStringList written;
    bool bWritten = true;
    for (int iSheet = 0; iSheet < iSheets && bWritten; ++iSheet) {
        if (goOn && !goOn()) {
            bWritten = false;
            break;
        }
        const int iFirst = iSheet * iPerSheet;
        const int iCount = qMin(iPerSheet, iTiles - iFirst);
        // The last sheet shrinks to its tiles. If a row held 5, 7 remaining tiles would make 5
        // columns and (7 + 4) / 5 = 2 rows.
        const int iColumns = qMin(SheetColumns, iCount);
        const int iRows = (iCount + SheetColumns - 1) / SheetColumns;
        // Black, with each tile copied in row by row: no QPainter, which
        // needs the GUI application that a headless service has not, and
        // never on a pool thread once the application has gone.
        QImage sheet(iColumns * tile.width(), iRows * tile.height(), QImage::Format_RGB888);
        // A new QImage's pixels are uninitialised; this blackens the unused cells and those of
        // missing frames.
        std::memset(sheet.bits(), 0, size_t(sheet.sizeInBytes()));
        for (int i = 0; i < iCount; ++i) {
            const QImage &frame = frames.at(iFirst + i);
            if (frame.isNull())
                continue;
            // The copy below counts on three bytes a pixel and on exactly the tile's size.
            const QImage rgb = (frame.size() == tile ? frame
                                                     : frame.scaled(tile, Qt::IgnoreAspectRatio,
                                                                    Qt::SmoothTransformation))
                                   .convertToFormat(QImage::Format_RGB888);
            const int iX = i % SheetColumns * tile.width();
            const int iY = i / SheetColumns * tile.height();
            // Rows go one at a time because QImage pads each line to four bytes: 5 pixels take 15
            // bytes of a 16-byte line.
            for (int y = 0; y < tile.height(); ++y)
                std::memcpy(sheet.scanLine(iY + y) + iX * 3, rgb.constScanLine(y), size_t(tile.width()) * 3);
        }
        const QString sPath = MovieFiles::path(sFolder, MovieFiles::thumbnailSheet(iSheet));
        bWritten = saveJpeg(sheet, sPath, pWriteError);
        if (bWritten)
            written.append(sPath);
    }
    // Asked once more, as goOn may have changed its answer while the last sheet was being written.
    if (bWritten && goOn && !goOn())
        bWritten = false;
    if (bWritten) {
        bWritten = writePicture(MovieFiles::path(sFolder, MovieFiles::Thumbnails),
                                thumbnailsTrack(dDuration, iTiles, tile.width(), tile.height()), pWriteError);
    }
    // Also reached when the track itself fails, since sheets without it would be left
    // unreferenced.
    if (!bWritten) {
        for (const QString &sPath : qAsConst(written))
            QFile::remove(sPath);
    }
    return bWritten;
}
