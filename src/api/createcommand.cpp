/*
 * Hands the request's create parameters to the CreateHandler and returns the body it gives,
 * unchanged, after writing it to the log.
 */
#include "api/createcommand.h"

#include "http/httprequest.h"
#include "http/response.h"
#include "transcode/createhandler.h"

CreateCommand::CreateCommand(CreateHandler *pCreator)
    : m_pCreator(pCreator)
{
}

QString CreateCommand::answer(const HttpRequest &request)
{
    const QString sBody = m_pCreator->createMovie(request.createParams());
    Response::logBody(QStringLiteral("HTTP response create"), sBody);
    return sBody;
}
