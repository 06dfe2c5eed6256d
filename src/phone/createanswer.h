#ifndef CREATEANSWER_H
#define CREATEANSWER_H

#include "transcode/createresult.h"

#include <QString>

// What the phones' create command answers for what a create came to: the
// started body, or the reason in an errorMessage. The reason's text is
// passed on as it is.
class CreateAnswer
{
public:
    static const QString StartedBody;
    static const QString NotFoundBody;
    // {"errorMessage":"<reason>"}, the reason escaped for JSON.
    static QString errorBody(const QString &sReason);

    // StartedBody, or errorBody(reason) (NotFoundBody for a missing input).
    static QString phoneBody(const CreateResult &result);
};

#endif // CREATEANSWER_H
