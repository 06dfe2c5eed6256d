#ifndef CREATEANSWER_H
#define CREATEANSWER_H

#include "transcode/createresult.h"

#include <QString>

// The one table from what a create came to to what its client is told: the
// HTTP status of the /api/ route and the body of the phones' create
// command. The reason's text is passed on as it is; it never decides the
// status.
class CreateAnswer
{
public:
    static int status(CreateResult::Outcome outcome);
    // StartedBody, or {"errorMessage":"<reason>"} (NotFoundBody for a missing input).
    static QString phoneBody(const CreateResult &result);
};

#endif // CREATEANSWER_H
