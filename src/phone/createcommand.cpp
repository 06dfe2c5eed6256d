#include "phone/createcommand.h"

#include "http/httprequest.h"
#include "api/createanswer.h"
#include "http/bodylog.h"
#include "transcode/createhandler.h"

CreateCommand::CreateCommand(CreateHandler *pCreator)
    : m_pCreator(pCreator)
{
}

HttpAnswer CreateCommand::answer(const HttpRequest &request)
{
    const QString sBody = CreateAnswer::phoneBody(m_pCreator->create(request.createParams()));
    BodyLog::write(QStringLiteral("HTTP response create"), sBody);
    return body(sBody);
}
