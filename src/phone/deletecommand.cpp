#include "phone/deletecommand.h"

#include "api/movieremoval.h"
#include "core/logger.h"
#include "http/bodylog.h"
#include "http/httprequest.h"

DeleteCommand::DeleteCommand(const QString &sRootFolder, CreateHandler *pCreator)
    : m_sRootFolder(sRootFolder)
    , m_pCreator(pCreator)
{
}

HttpAnswer DeleteCommand::answer(const HttpRequest &request)
{
    const QString sName = request.deleteName();
    Logger::info(QStringLiteral("DELETE movie in %1").arg(Logger::clientText(sName)));
    // Every answer has an empty body, whatever came of the delete.
    const auto emptyBody = [] {
        const QString sBody;
        BodyLog::write(QStringLiteral("HTTP response create"), sBody);
        return body(sBody);
    };
    // Only a plain name directly below a root folder that really is one is
    // removed; a transcode into that folder is ended first, so that nothing
    // writes into it while it goes.
    switch (MovieRemoval::check(m_sRootFolder, sName)) {
    case MovieRemoval::Check::NotAName:
        return emptyBody();
    case MovieRemoval::Check::UnusableRoot:
        Logger::error(QStringLiteral("DELETE refused: the root folder %1 is not an absolute path to a folder")
                          .arg(m_sRootFolder));
        return emptyBody();
    case MovieRemoval::Check::Missing:
    case MovieRemoval::Check::Present:
        break;
    }
    return MovieRemoval::start(m_pCreator, m_sRootFolder + QLatin1Char('/') + sName,
                               [emptyBody](bool) { return emptyBody(); });
}
