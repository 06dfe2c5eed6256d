/*
 * Asks the queue to take up a movie again and turns its outcome into an HTTP answer. Whether a
 * retry is possible is the queue's decision; only the name is checked here first.
 */
#include "api/retryapiendpoint.h"

#include "api/apierror.h"
#include "api/movieroutes.h"
#include "core/logger.h"
#include "http/httprequest.h"
#include "library/moviename.h"
#include "transcode/transcodequeue.h"

#include <QJsonDocument>
#include <QJsonObject>

RetryApiEndpoint::RetryApiEndpoint(const QString &sRootFolder, TranscodeQueue *pCreator)
    : m_sRootFolder(sRootFolder)
    , m_pCreator(pCreator)
{
}

HttpAnswer RetryApiEndpoint::answer(const HttpRequest &request)
{
    const QString sName = MovieRoutes::name(request);
    // Logged before the name is checked, so refused requests leave a line too; the name is still
    // raw client input and goes through clientText().
    Logger::info(QStringLiteral("RETRY movie in %1").arg(Logger::clientText(sName)));
    if (const std::optional<HttpAnswer> refused = ApiError::refusal(MovieName::check(m_sRootFolder, sName)))
        return *refused;
    using Outcome = TranscodeQueue::RetryOutcome;
    const Outcome outcome = m_pCreator->retry(m_sRootFolder + QLatin1Char('/') + sName);
    switch (outcome) {
    case Outcome::Started:
    // Both outcomes mean the retry was accepted and differ only in "state". The status is 202
    // because the transcode goes on, or has yet to start, after the answer.
    case Outcome::Queued: {
        const QJsonObject result{
            {QStringLiteral("result"), QStringLiteral("retrying")},
            {QStringLiteral("name"), sName},
            {QStringLiteral("state"), outcome == Outcome::Started ? QStringLiteral("transcoding") : QStringLiteral("queued")},
        };
        return HttpAnswer::json(202, QJsonDocument(result).toJson(QJsonDocument::Compact));
    }
    case Outcome::NoSuchMovie:
        return ApiError::answer(ApiError::Code::NoSuchMovie);
    case Outcome::NotFailed:
        return ApiError::answer(ApiError::Code::RetryNotFailed);
    case Outcome::NotRetriable:
        return ApiError::answer(ApiError::Code::RetryNotWebMovie);
    case Outcome::InputNotFound:
        return ApiError::answer(ApiError::Code::RetryInputNotFound);
    case Outcome::DiskFull:
        return ApiError::answer(ApiError::Code::CreateDiskFull, TranscodeQueue::DiskFullReason);
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new outcome. This return covers a value that matches no case.
    return ApiError::answer(ApiError::Code::NoSuchMovie);
}
