#ifndef MEDIAPROBE_H
#define MEDIAPROBE_H

#include <QString>

// Reads a media file's duration with libavformat, within a time limit.
class MediaProbe
{
public:
    static constexpr int TimeoutMs = 5000;

    // The duration in seconds; 0 when it cannot be told in time, or when the
    // path is not a regular file (a folder, a FIFO). Only local files are
    // opened: a playlist inside the file cannot lead to the network.
    static double durationSeconds(const QString &sPath, int iTimeoutMs = TimeoutMs);
};

#endif // MEDIAPROBE_H
