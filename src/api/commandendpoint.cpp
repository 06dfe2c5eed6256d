#include "api/commandendpoint.h"

#include "api/command.h"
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
    if (Command *pCommand = m_commands.value(request.command()))
        sBody = pCommand->answer(request);
    Response::send(pSocket, QStringLiteral("text/html"), sBody);
}
