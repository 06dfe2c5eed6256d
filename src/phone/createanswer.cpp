#include "phone/createanswer.h"

#include "core/jsonstring.h"

const QString CreateAnswer::StartedBody = QStringLiteral("{\"result\":\"encoding started\"}");
const QString CreateAnswer::NotFoundBody = QStringLiteral("{\"errorMessage\":\"Couldn't find file\"}");

QString CreateAnswer::errorBody(const QString &sReason)
{
    return QStringLiteral("{\"errorMessage\":\"%1\"}").arg(JsonString::escape(sReason));
}

QString CreateAnswer::phoneBody(const CreateResult &result)
{
    // A missing input's reason gives NotFoundBody, as phones have always read it.
    return result.isStarted() ? StartedBody : errorBody(result.reason());
}
