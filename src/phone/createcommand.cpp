/*
 * Passes a create request's parameters to the transcode queue, turns the result into the phones'
 * body, and logs that body before answering with it.
 */
#include "phone/createcommand.h"

#include "http/bodylog.h"
#include "phone/createanswer.h"
#include "phone/phonerequest.h"
#include "transcode/transcodequeue.h"

CreateCommand::CreateCommand(TranscodeQueue *pCreator)
    : m_pCreator(pCreator)
{
}

HttpAnswer CreateCommand::answer(const HttpRequest &request)
{
    const QString sBody = CreateAnswer::phoneBody(m_pCreator->create(PhoneRequest(request).createParams()));
    BodyLog::write(QStringLiteral("HTTP response create"), sBody);
    return body(sBody);
}
