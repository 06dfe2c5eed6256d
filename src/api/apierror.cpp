/*
 * Turns the outcomes of path checks, movie name checks and creates into HTTP errors. Each outcome
 * is first mapped to a Code, and one table then gives that code's status and message, so wording
 * and status are kept in a single place. The refusal functions return an empty optional when there
 * is nothing to refuse, which lets an endpoint send a refusal if there is one and carry on
 * otherwise.
 */
#include "api/apierror.h"

#include "transcode/transcodequeue.h"

#include <QList>

#include <algorithm>

namespace {

// One line of the table. A null sMessage marks a code whose text has to come from the caller.
struct ApiErrorRow
{
    ApiError::Code code;
    int iStatus;
    QString sMessage;
};

// Whose fault it is: the client's (4xx) or the server's (5xx). A create's
// rows have no message of their own: the create says why.
const QList<ApiErrorRow> &apiErrorRows()
{
    using C = ApiError::Code;
    // Built on the first call and shared by all later ones, so references to its rows stay valid
    // until the program ends.
    static const QList<ApiErrorRow> rows = {
        {C::BodyNotJsonObject, 400, QStringLiteral("The body is not a JSON object")},
        {C::FileNotAPath, 400, QStringLiteral("\"file\" must be a path")},
        {C::UnknownPreset, 400, QStringLiteral("Unknown preset")},
        {C::AudioNotAnIndex, 400, QStringLiteral("\"audio\" must be a stream index")},
        {C::BurnSubtitleNotAnIndex, 400, QStringLiteral("\"burnSubtitle\" must be a stream index")},
        {C::PositionNotSeconds, 400, QStringLiteral("\"position\" must be a number of seconds")},
        {C::ControlCharacter, 400, QStringLiteral("Control character in path")},
        {C::NotAbsoluteAndClean, 400, QStringLiteral("Path is not absolute and clean")},
        {C::HiddenFile, 400, QStringLiteral("Hidden file")},
        {C::NotVideoName, 400, QStringLiteral("Not a video file")},
        {C::FileNotFound, 404, QStringLiteral("File not found")},
        {C::NotRegular, 400, TranscodeQueue::NotRegularReason},
        {C::FolderNotFound, 404, QStringLiteral("Folder not found")},
        {C::NotAFolder, 400, QStringLiteral("Not a folder")},
        {C::NoPicture, 415, QStringLiteral("Not a video file")},
        {C::NoAudioStream, 400, QStringLiteral("No such audio stream")},
        {C::NoPictureSubtitleStream, 400, QStringLiteral("No such picture subtitle stream")},
        {C::NotAMovieName, 400, QStringLiteral("Not a movie name")},
        {C::UnusableRoot, 500, QStringLiteral("The root folder is not usable")},
        {C::NoSuchMovie, 404, QStringLiteral("No such movie")},
        {C::NoSegmentYet, 404, QStringLiteral("No segment yet")},
        {C::NoPlan, 404, QStringLiteral("The movie has no plan")},
        {C::NoSuchSegment, 404, QStringLiteral("No such segment")},
        {C::NoSuchFile, 404, QStringLiteral("No such file")},
        {C::NoPoster, 404, QStringLiteral("No poster")},
        {C::PositionNotStored, 500, QStringLiteral("Couldn't store the position")},
        {C::MovieNotRemoved, 500, QStringLiteral("Couldn't remove the movie")},
        {C::RetryNotFailed, 409, QStringLiteral("The movie has not failed")},
        {C::RetryNotWebMovie, 409, QStringLiteral("A phone's movie cannot be taken up again")},
        {C::RetryInputNotFound, 404, QStringLiteral("The movie's input file is gone")},
        {C::DownloadNotComplete, 409, QStringLiteral("The movie is not complete: it can be downloaded once it is made")},
        {C::DownloadBeingMade, 503, QStringLiteral("The download is being prepared: try again in a moment")},
        {C::DownloadFailed, 500, QStringLiteral("The download could not be made")},
        {C::CreateInputNotFound, 404, QString()},
        {C::CreateRefused, 400, QString()},
        {C::CreateQueueFull, 503, QString()},
        {C::CreateDiskFull, 507, QString()},
        {C::CreateFault, 500, QString()},
    };
    return rows;
}

// Searches the table from the top; with a few dozen rows, used for errors only, that costs little.
// The order of rows has no meaning, but a code must not appear twice, since only its first row
// would count.
const ApiErrorRow &apiErrorRow(ApiError::Code code)
{
    // The lookup relies on a row for each code, so a new Code and its row have to be added
    // together.
    const QList<ApiErrorRow> &rows = apiErrorRows();
    const auto it = std::find_if(rows.cbegin(), rows.cend(), [code](const ApiErrorRow &row) { return row.code == code; });
    // Every code has its row.
    Q_ASSERT(it != rows.cend());
    return *it;
}

} // namespace

int ApiError::status(Code code)
{
    return apiErrorRow(code).iStatus;
}

QString ApiError::message(Code code)
{
    return apiErrorRow(code).sMessage;
}

// For codes with a message in the table. The create codes have none and go through the overload
// that takes the text.
HttpAnswer ApiError::answer(Code code)
{
    return answer(code, message(code));
}

// Only the text is the caller's; the status still comes from the table. CreateQueueFull with any
// reason stays a 503.
HttpAnswer ApiError::answer(Code code, const QString &sMessage)
{
    return HttpAnswer::error(status(code), sMessage);
}

// Maps each verdict to one code. The switch has no default, so a compiler that checks switches
// over enums can point out a verdict added without a case.
std::optional<HttpAnswer> ApiError::refusal(MediaPath::Verdict verdict)
{
    using V = MediaPath::Verdict;
    switch (verdict) {
    case V::Taken:
        return std::nullopt;
    // An empty path shares its answer with a "file" that is not a path at all.
    case V::Empty:
        return answer(Code::FileNotAPath);
    case V::ControlCharacter:
        return answer(Code::ControlCharacter);
    case V::NotAbsoluteAndClean:
        return answer(Code::NotAbsoluteAndClean);
    case V::Hidden:
        return answer(Code::HiddenFile);
    case V::NotVideoName:
        return answer(Code::NotVideoName);
    case V::Missing:
        return answer(Code::FileNotFound);
    case V::NotRegular:
        return answer(Code::NotRegular);
    }
    // Reached only by a value outside the cases above; it is refused, not let through.
    return answer(Code::FileNotAPath);
}

std::optional<HttpAnswer> ApiError::refusal(MovieName::Check check)
{
    switch (check) {
    case MovieName::Check::Present:
        return std::nullopt;
    case MovieName::Check::NotAName:
        return answer(Code::NotAMovieName);
    case MovieName::Check::UnusableRoot:
        return answer(Code::UnusableRoot);
    // A missing movie leaves the switch for the last return, which so also refuses any value
    // without a case.
    case MovieName::Check::Missing:
        break;
    }
    return answer(Code::NoSuchMovie);
}

// Picks only the code. The reason for the failure is not part of the outcome and has to be passed
// to answer along with the code.
ApiError::Code ApiError::ofCreate(CreateResult::Outcome outcome)
{
    using O = CreateResult::Outcome;
    switch (outcome) {
    case O::InputNotFound:
        return Code::CreateInputNotFound;
    case O::Refused:
        return Code::CreateRefused;
    case O::QueueFull:
        return Code::CreateQueueFull;
    case O::DiskFull:
        return Code::CreateDiskFull;
    // Started is no error and has no code of its own; it would come out as CreateFault, a 500.
    // Callers therefore have to test for it first, as createStatus does.
    case O::Started:
    case O::ServerFault:
        break;
    }
    return Code::CreateFault;
}

// Started gives 201 without touching the table; DiskFull, for example, goes through CreateDiskFull
// to 507.
int ApiError::createStatus(CreateResult::Outcome outcome)
{
    return outcome == CreateResult::Outcome::Started ? 201 : status(ofCreate(outcome));
}
