#include "api/createapiendpoint.h"

#include "api/browseapiendpoint.h"
#include "api/createanswer.h"
#include "api/moviestreamapiendpoint.h"
#include "core/logger.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "library/moviefolder.h"
#include "transcode/createhandler.h"
#include "transcode/presets.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

CreateApiEndpoint::CreateApiEndpoint(const QString &sRootFolder, CreateHandler *pCreator)
    : m_sRootFolder(sRootFolder)
    , m_pCreator(pCreator)
{
}

HttpAnswer CreateApiEndpoint::answer(const HttpRequest &request)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return HttpAnswer::error(400, QStringLiteral("The body is not a JSON object"));
    }
    const QJsonObject params = document.object();
    const QJsonValue file = params.value(QStringLiteral("file"));
    const QJsonValue presetName = params.value(QStringLiteral("preset"));
    if (!file.isString() || file.toString().isEmpty()) {
        return HttpAnswer::error(400, QStringLiteral("\"file\" must be a path"));
    }
    const Presets::Preset preset = Presets::find(presetName.toString());
    if (!presetName.isString() || preset.sName.isNull()) {
        return HttpAnswer::error(400, QStringLiteral("Unknown preset"));
    }

    // The page offers only what /api/browse lists: a name with a video
    // ending. Anything else, a picture or a document, is not transcoded.
    const QString sFile = file.toString();
    if (!BrowseApiEndpoint::isVideoName(QFileInfo(sFile).fileName())) {
        Logger::error(QStringLiteral("HTTP api create refused: %1 has no video ending").arg(Logger::clientText(sFile)));
        return HttpAnswer::error(400, NotVideoReason);
    }

    // The web player's movies are made in any order, so that they can be
    // played from anywhere at once.
    const CreateResult created = m_pCreator->createFromPreset(sFile, preset.sName);
    if (created.isStarted()) {
        const QString sName = created.folderName();
        const QJsonObject result{
            {QStringLiteral("result"), QStringLiteral("encoding started")},
            {QStringLiteral("name"), sName},
            {QStringLiteral("playlist"), MovieFolder::playlistAddress(sName)},
            {QStringLiteral("stream"), MovieStreamApiEndpoint::streamAddress(sName)},
        };
        return HttpAnswer::json(CreateAnswer::status(created.outcome()),
                                QJsonDocument(result).toJson(QJsonDocument::Compact));
    }
    Logger::error(QStringLiteral("HTTP api create refused: %1").arg(created.reason()));
    return HttpAnswer::error(CreateAnswer::status(created.outcome()), created.reason());
}
