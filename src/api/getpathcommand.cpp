/*
 * Returns the request's path directory as a JSON object with the single field "root", escaped for
 * JSON and logged first.
 */
#include "api/getpathcommand.h"

#include "core/jsonstring.h"
#include "http/httprequest.h"
#include "http/response.h"

QString GetPathCommand::answer(const HttpRequest &request)
{
    const QString sBody = QStringLiteral("{\"root\":\"%1\"}").arg(JsonString::escape(request.getPathDir()));
    Response::logBody(QStringLiteral("HTTP response getpath"), sBody);
    return sBody;
}
