#include "phone/commandendpoint.h"

#include "phone/command.h"
#include "core/logger.h"
#include "http/fetchmetadata.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"

void CommandEndpoint::add(const QString &sWord, Command *pCommand)
{
    m_commands.insert(sWord, pCommand);
}

HttpAnswer CommandEndpoint::answer(const HttpRequest &request)
{
    Command *pCommand = m_commands.value(request.command());
    // An unknown word gets the header alone, with an empty body.
    if (!pCommand)
        return Command::body(QString());
    // Every command either changes the library or reads the disk.
    if (FetchMetadata::isFromOtherSite(request)) {
        Logger::error(QStringLiteral("HTTP command %1 refused: sent by a page of another site")
                          .arg(Logger::clientText(request.command())));
        return FetchMetadata::refusal();
    }
    return pCommand->answer(request);
}
