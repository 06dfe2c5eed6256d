#ifndef APIERROR_H
#define APIERROR_H

#include "api/mediapath.h"
#include "http/httpanswer.h"
#include "library/moviename.h"
#include "transcode/createresult.h"

#include <QString>

#include <optional>

// Every refusal that the API's endpoints give, each with its status and its
// errorMessage in one table (apierror.cpp), so that a reworded message can
// never change a status. What the door of the route table refuses (host,
// other site, body type, no such route) is the transport's.
class ApiError
{
public:
    enum class Code {
        // A body or a field that the route cannot read.
        BodyNotJsonObject,
        FileNotAPath,
        UnknownPreset,
        AudioNotAnIndex,
        BurnSubtitleNotAnIndex,
        PositionNotSeconds,
        // A path that a client names (MediaPath, /api/browse).
        ControlCharacter,
        NotAbsoluteAndClean,
        HiddenFile,
        NotVideoName,
        FileNotFound,
        NotRegular,
        FolderNotFound,
        NotAFolder,
        // A file that is read but holds no picture.
        NoPicture,
        NoAudioStream,
        NoPictureSubtitleStream,
        // A movie route's name (MovieName).
        NotAMovieName,
        UnusableRoot,
        NoSuchMovie,
        // What a movie's route asks for.
        NoSegmentYet,
        NoPlan,
        NoSuchSegment,
        NoSuchFile,
        NoPoster,
        // The server could not do its part.
        PositionNotStored,
        MovieNotRemoved,
        RetryNotFailed,
        RetryNotWebMovie,
        RetryInputNotFound,
        DownloadNotComplete,
        DownloadBeingMade,
        DownloadFailed,
        // A create that did not start: the message is the create's reason.
        CreateInputNotFound,
        CreateRefused,
        CreateQueueFull,
        CreateDiskFull,
        CreateFault,
    };

    static int status(Code code);
    static QString message(Code code);
    // {"errorMessage": message(code)} with the code's status.
    static HttpAnswer answer(Code code);
    // The code's status with a message given with it (a create's reason).
    static HttpAnswer answer(Code code, const QString &sMessage);

    // The refusal of what the check did not take, or nothing.
    static std::optional<HttpAnswer> refusal(MediaPath::Verdict verdict);
    static std::optional<HttpAnswer> refusal(MovieName::Check check);
    // The code of a create's outcome other than Started.
    static Code ofCreate(CreateResult::Outcome outcome);
    // The status of a create's outcome: 201 when it started.
    static int createStatus(CreateResult::Outcome outcome);
};

#endif // APIERROR_H
