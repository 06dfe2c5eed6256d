#ifndef SEGMENTENDPOINT_H
#define SEGMENTENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QString>

// Answers "...ts": the file at the root folder followed by the decoded
// target, streamed by a segment sender. Only a regular file that lies
// below the root once every link is resolved is served, or one below the
// resolved folder of a link directly in the root (a movie folder that the
// owner linked there), reached without "..".
// - A segment of a movie that VLC has not finished, that is one its
//   playlist does not list yet while the movie is not complete, and a file
//   that is not there at all, get a real 404 with an empty body, so that a
//   player tries again instead of taking an empty or partial segment.
// - Anything else that is refused (a path that leads out of the root, a
//   link, a folder, a FIFO or a device, a name with control characters)
//   gets no byte and the connection is closed.
class SegmentEndpoint : public Endpoint
{
public:
    explicit SegmentEndpoint(const QString &sRootFolder);
    HttpAnswer answer(const HttpRequest &request) override;

    // The most of a movie's playlist that is read to see whether it lists a
    // segment; VLC's playlist of a three-hour movie is some 40 kB.
    static constexpr qint64 MaxPlaylistBytes = 4 * 1024 * 1024;

private:
    // sLinkedFolder: PathGuard::linkedEntryFolder of the request's path.
    bool isMissing(const QString &sRelative, const QString &sLinkedFolder) const;
    static bool isUnfinished(const QString &sResolved, const QString &sCanonicalRoot, const QString &sLinkedFolder);

    QString m_sRootFolder;
};

#endif // SEGMENTENDPOINT_H
