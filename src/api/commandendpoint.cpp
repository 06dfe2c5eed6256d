#include "api/commandendpoint.h"

#include "api/command.h"
#include "core/logger.h"
#include "http/fetchmetadata.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "http/response.h"

void CommandEndpoint::add(const QString &sWord, Command *pCommand)
{
    m_commands.insert(sWord, pCommand);
}

void CommandEndpoint::respond(const HttpRequest &request, QTcpSocket *pSocket)
{
    // An unknown word gets the header alone, with an empty body.
    QString sBody;
    if (Command *pCommand = m_commands.value(request.command())) {
        // Every command either changes the library or reads the disk.
        if (FetchMetadata::isFromOtherSite(request)) {
            Logger::error(QStringLiteral("HTTP command %1 refused: sent by a page of another site")
                              .arg(Logger::clientText(request.command())));
            HttpAnswer::sendError(pSocket, 403, QStringLiteral("Not allowed from another site"));
            return;
        }
        sBody = pCommand->answer(request);
    }
    Response::send(pSocket, QStringLiteral("text/html"), sBody);
}
