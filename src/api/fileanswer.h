#ifndef FILEANSWER_H
#define FILEANSWER_H

#include "api/apierror.h"
#include "http/httpanswer.h"

#include <QByteArray>
#include <QString>

// The standard answer with a small file's bytes (a movie's playlists,
// subtitles and pictures, a cached poster), read through PathGuard: only a
// regular file is opened, never a FIFO or a device, and never through a
// final link. Anything else, or a file above Limit, is the refusal given
// (a 404).
class FileAnswer
{
public:
    // A thumbnail sheet is some hundred kilobytes; a whole movie's WebVTT a
    // few hundred.
    static constexpr qint64 Limit = 16 * 1024 * 1024;

    static inline const QByteArray PlaylistType = "application/vnd.apple.mpegurl";
    static inline const QByteArray WebVttType = "text/vtt; charset=utf-8";
    static inline const QByteArray JpegType = "image/jpeg";
    // A movie's files change as it is made: asked again each time.
    static inline const QByteArray NoCache = "no-cache";
    // A cached poster's name changes with the video's size and time.
    static inline const QByteArray KeptADay = "private, max-age=86400";

    // The file at the path as it stands.
    static HttpAnswer read(const QString &sPath, const QByteArray &contentType, const QByteArray &cacheControl,
                           ApiError::Code missing);
    // A file of a movie: sRelative ("/NAME/FILE") resolved below the root
    // as the segments are (PathGuard::resolveServed), so that no link leads
    // out of it.
    static HttpAnswer served(const QString &sRootFolder, const QString &sRelative, const QByteArray &contentType,
                             const QByteArray &cacheControl, ApiError::Code missing);
};

#endif // FILEANSWER_H
