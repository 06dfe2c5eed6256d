#ifndef TRANSCODESTATE_H
#define TRANSCODESTATE_H

#include "library/moviefiles.h"

#include <QString>

// What a movie folder records about its transcode beside VLC's own files:
// the input's duration, probed once, and why a transcode failed. Both
// survive a restart of the server.
class TranscodeState
{
public:
    // The status word of a movie whose transcode failed.
    static inline const QString FailedStatus = QStringLiteral("failed");

    static bool writeDuration(const QString &sFolder, double dSeconds);
    // The recorded duration in seconds, or 0 when none is known.
    static double duration(const QString &sFolder);

    static bool writeFailure(const QString &sFolder, const QString &sReason);
    // The recorded reason, or a null string when the transcode did not fail.
    static QString failure(const QString &sFolder);

    // The seconds of media that a playlist lists: the sum of its "#EXTINF:"
    // durations.
    static double listedSeconds(const QString &sPlaylist);
    // How far a transcode has come, from 0 to 1: the listed seconds over the
    // duration; 0 when the duration is unknown.
    static double progress(const QString &sPlaylist, double dDuration);
};

#endif // TRANSCODESTATE_H
