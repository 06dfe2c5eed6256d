#include "api/createanswer.h"

#include "transcode/createhandler.h"

namespace {

struct OutcomeRow
{
    CreateResult::Outcome outcome;
    int iStatus;
};

// Whose fault it is: the client's (4xx) or the server's (5xx).
constexpr OutcomeRow kOutcomes[] = {
    {CreateResult::Outcome::Started, 201},
    {CreateResult::Outcome::InputNotFound, 404},
    {CreateResult::Outcome::Refused, 400},
    {CreateResult::Outcome::QueueFull, 503},
    {CreateResult::Outcome::DiskFull, 507},
    {CreateResult::Outcome::ServerFault, 500},
};

} // namespace

int CreateAnswer::status(CreateResult::Outcome outcome)
{
    for (const OutcomeRow &row : kOutcomes) {
        if (row.outcome == outcome)
            return row.iStatus;
    }
    return 500;
}

QString CreateAnswer::phoneBody(const CreateResult &result)
{
    // A missing input's reason gives NotFoundBody, as phones have always read it.
    return result.isStarted() ? CreateHandler::StartedBody : CreateHandler::errorBody(result.reason());
}
