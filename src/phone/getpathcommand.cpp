/*
 * Sends the start folder, escaped, as the only field of a JSON object; drives wins when the target
 * holds both markers.
 */
#include "phone/getpathcommand.h"

#include "core/jsonstring.h"
#include "http/bodylog.h"
#include "phone/phonerequest.h"

HttpAnswer GetPathCommand::answer(const HttpRequest &request)
{
    const QString sBody = QStringLiteral("{\"root\":\"%1\"}").arg(JsonString::escape(PhoneRequest(request).startFolder()));
    BodyLog::write(QStringLiteral("HTTP response getpath"), sBody);
    return body(sBody);
}
