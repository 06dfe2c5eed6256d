#ifndef MEDIAPATH_H
#define MEDIAPATH_H

#include <QString>

// The rules for a video file that a client names by its path to have it
// looked at (/api/media, /api/poster, /api/presets?file=): only what
// /api/browse would list is opened. The path is absolute and clean, holds
// no control character, its name is not hidden (a leading dot) and has a
// video ending, and once links are followed it is a regular file that does
// not lie on one of the kernel's file systems (a FIFO, a device or a folder
// would never end, or is no video). What is not Taken is refused by
// ApiError::refusal(Verdict).
class MediaPath
{
public:
    enum class Verdict {
        Taken,
        Empty,
        ControlCharacter,
        NotAbsoluteAndClean,
        Hidden,
        NotVideoName,
        Missing,
        NotRegular,
    };

    static Verdict check(const QString &sFile);
    // A path that cannot be read as one (empty, a control character, not
    // absolute and clean), as opposed to one that names nothing to open.
    static bool isMalformed(Verdict verdict);
};

#endif // MEDIAPATH_H
