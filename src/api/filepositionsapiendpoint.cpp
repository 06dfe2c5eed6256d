/*
 * Stores and lists the playing positions of video files. answer() sends a PUT to save() and every
 * other method to listing(). save() checks the path and then the JSON body before it stores
 * anything; listing() turns the current entries into one JSON object.
 */
#include "api/filepositionsapiendpoint.h"

#include "api/apierror.h"
#include "api/mediapath.h"
#include "core/clock.h"
#include "core/logger.h"
#include "http/httprequest.h"
#include "library/filepositions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

FilePositionsApiEndpoint::FilePositionsApiEndpoint(FilePositions *pPositions)
    : m_pPositions(pPositions)
{
}

HttpAnswer FilePositionsApiEndpoint::answer(const HttpRequest &request)
{
    return request.method() == QLatin1String("PUT") ? save(request) : listing();
}

HttpAnswer FilePositionsApiEndpoint::save(const HttpRequest &request)
{
    const QString sFile = request.queryField(QStringLiteral("file"));
    if (const std::optional<HttpAnswer> refused = ApiError::refusal(MediaPath::check(sFile)))
        return *refused;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &error);
    // These reads may come before the checks below: object() is empty when the body is not an
    // object, and a missing field reads as undefined.
    const QJsonValue position = document.object().value(QStringLiteral("position"));
    const QJsonValue duration = document.object().value(QStringLiteral("duration"));
    const auto seconds = [](const QJsonValue &value) {
        // Zero is taken, so a position can go back to the start; a number sent as a string is not.
        return value.isDouble() && std::isfinite(value.toDouble()) && value.toDouble() >= 0;
    };
    // The duration may be left out, but an explicit null is refused, since null is neither
    // undefined nor a number.
    if (error.error != QJsonParseError::NoError || !document.isObject() || !seconds(position)
        || !(duration.isUndefined() || seconds(duration)))
        return ApiError::answer(ApiError::Code::PositionNotSeconds);
    if (!m_pPositions->save(sFile, position.toDouble(), duration.toDouble(), Clock::system()->currentDateTimeUtc().toMSecsSinceEpoch())) {
        Logger::error(QStringLiteral("HTTP api could not store the position of %1").arg(Logger::clientText(sFile)));
        return ApiError::answer(ApiError::Code::PositionNotStored);
    }
    return HttpAnswer::standard(204, QByteArray(), QByteArray());
}

HttpAnswer FilePositionsApiEndpoint::listing()
{
    QJsonArray files;
    for (const FilePositions::Entry &entry : m_pPositions->current()) {
        // JSON numbers are doubles; milliseconds since 1970, about 1.7e12 today, lie far below
        // 2^53, so the time stays exact.
        files.append(QJsonObject{{QStringLiteral("file"), entry.sFile},
                                 {QStringLiteral("position"), entry.dSeconds},
                                 {QStringLiteral("duration"), entry.dDuration},
                                 {QStringLiteral("watched"), entry.bWatched},
                                 {QStringLiteral("updated"), double(entry.iUpdatedMs)}});
    }
    return HttpAnswer::json(200, QJsonDocument(QJsonObject{{QStringLiteral("files"), files}}).toJson(QJsonDocument::Compact));
}
