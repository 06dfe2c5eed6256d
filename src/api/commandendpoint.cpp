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
    QString sText = Response::header(QStringLiteral("text/html"));
    if (Command *pCommand = m_commands.value(request.command()))
        sText += pCommand->answer(request);
    Response::send(pSocket, sText);
}
