/*
 * Stores where a movie was left: the name is checked, the body parsed, and the position kept in
 * the movie's folder read, changed and written back. Nothing is written before both the name and
 * the number are accepted. The duration that decides the watched mark is looked up anew for each
 * accepted request.
 */
#include "api/positionapiendpoint.h"

#include "api/apierror.h"
#include "api/movieroutes.h"
#include "core/logger.h"
#include "http/httprequest.h"
#include "library/moviename.h"
#include "library/playbackposition.h"
#include "library/segmentplan.h"
#include "library/transcodestate.h"
#include "transcode/transcodequeue.h"
#include "transcode/moviestate.h"
#include "transcode/seekabletranscode.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

PositionApiEndpoint::PositionApiEndpoint(const QString &sRootFolder, const TranscodeQueue *pCreator)
    : m_sRootFolder(sRootFolder)
    , m_pCreator(pCreator)
{
}

// A probed duration of zero or less counts as unknown and gives way to a plan: the running
// transcode's if it is made, else the one read from the folder.
double PositionApiEndpoint::movieDuration(const QString &sFolder, const TranscodeQueue *pCreator)
{
    const double dProbed = TranscodeState::duration(sFolder);
    if (dProbed > 0)
        return dProbed;
    const SeekableTranscode *pTranscode = pCreator ? pCreator->seekable(sFolder) : nullptr;
    if (pTranscode && pTranscode->isPlanned())
        return pTranscode->plan().totalSeconds();
    return SegmentPlan::read(sFolder).totalSeconds();
}

HttpAnswer PositionApiEndpoint::answer(const HttpRequest &request)
{
    const QString sName = MovieRoutes::name(request);
    if (const std::optional<HttpAnswer> refused = ApiError::refusal(MovieName::checkFolder(m_sRootFolder, sName)))
        return *refused;
    const QString sFolder = m_sRootFolder + QLatin1Char('/') + sName;

    // JSON has no NaN or infinity; a number too large for a double reads
    // as infinite and is refused with them.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &error);
    // Reading the value before the error check is harmless: a body that does not parse gives a
    // null document, whose object is empty and whose value is undefined.
    const QJsonValue value = document.object().value(QStringLiteral("position"));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !value.isDouble()
        || !std::isfinite(value.toDouble()) || value.toDouble() < 0)
        return ApiError::answer(ApiError::Code::PositionNotSeconds);

    // Read first, so that a watched mark set earlier survives when a smaller position is stored
    // later.
    PlaybackPosition position = PlaybackPosition::read(sFolder);
    position.dSeconds = value.toDouble();
    const double dDuration = movieDuration(sFolder, m_pCreator);
    // An unknown duration (0) must not mark the movie: any position above zero would pass the
    // comparison.
    if (dDuration > 0 && position.dSeconds > PlaybackPosition::WatchedShare * dDuration)
        position.bWatched = true;
    if (!position.write(sFolder)) {
        Logger::error(QStringLiteral("HTTP api could not store the position of %1").arg(Logger::clientText(sName)));
        return ApiError::answer(ApiError::Code::PositionNotStored);
    }
    return HttpAnswer::standard(204, QByteArray(), QByteArray());
}
