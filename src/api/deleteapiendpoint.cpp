/*
 * Removes the movie named in the request and answers in JSON. The removal itself is handed to
 * MovieRemoval, which reports through a callback whether the folder went.
 */
#include "api/deleteapiendpoint.h"

#include "api/apierror.h"
#include "api/movieremoval.h"
#include "api/movieroutes.h"
#include "core/logger.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "library/moviename.h"

#include <QJsonDocument>
#include <QJsonObject>

DeleteApiEndpoint::DeleteApiEndpoint(const QString &sRootFolder, TranscodeQueue *pCreator)
    : m_sRootFolder(sRootFolder)
    , m_pCreator(pCreator)
{
}

HttpAnswer DeleteApiEndpoint::answer(const HttpRequest &request)
{
    const QString sName = MovieRoutes::name(request);
    Logger::info(QStringLiteral("DELETE movie in %1").arg(Logger::clientText(sName)));
    // The name is joined to the root unaltered below, so no path may be built from it before this
    // check has passed.
    if (const std::optional<HttpAnswer> refused = ApiError::refusal(MovieName::check(m_sRootFolder, sName)))
        return *refused;
    const QString sFolder = m_sRootFolder + QLatin1Char('/') + sName;
    // The callback holds copies of the folder and the name and does not touch the endpoint, so it
    // can run after answer() has returned.
    return MovieRemoval::start(m_pCreator, sFolder, [sFolder, sName](bool bRemoved) {
        if (!bRemoved) {
            Logger::error(QStringLiteral("DELETE could not remove %1").arg(sFolder));
            return ApiError::answer(ApiError::Code::MovieNotRemoved);
        }
        const QJsonObject result{{QStringLiteral("result"), QStringLiteral("deleted")}, {QStringLiteral("name"), sName}};
        return HttpAnswer::json(200, QJsonDocument(result).toJson(QJsonDocument::Compact));
    });
}
