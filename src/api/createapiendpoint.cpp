#include "api/createapiendpoint.h"

#include "api/apiresponse.h"
#include "api/browseapiendpoint.h"
#include "core/logger.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "library/moviefolder.h"
#include "transcode/chaincheck.h"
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

void CreateApiEndpoint::respond(const HttpRequest &request, QTcpSocket *pSocket)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        HttpAnswer::sendError(pSocket, 400, QStringLiteral("The body is not a JSON object"));
        return;
    }
    const QJsonObject params = document.object();
    const QJsonValue file = params.value(QStringLiteral("file"));
    const QJsonValue presetName = params.value(QStringLiteral("preset"));
    if (!file.isString() || file.toString().isEmpty()) {
        HttpAnswer::sendError(pSocket, 400, QStringLiteral("\"file\" must be a path"));
        return;
    }
    const Presets::Preset preset = Presets::find(presetName.toString());
    if (!presetName.isString() || preset.sName.isNull()) {
        HttpAnswer::sendError(pSocket, 400, QStringLiteral("Unknown preset"));
        return;
    }

    // The page offers only what /api/browse lists: a name with a video
    // ending. Anything else, a picture or a document, is not transcoded.
    const QString sFile = file.toString();
    if (!BrowseApiEndpoint::isVideoName(QFileInfo(sFile).fileName())) {
        Logger::error(QStringLiteral("HTTP api create refused: %1 has no video ending").arg(Logger::clientText(sFile)));
        HttpAnswer::sendError(pSocket, 400, NotVideoReason);
        return;
    }

    // The folder that the create handler's naming rule will choose, taken
    // now, in the same turn of the event loop, so that the page can follow
    // the movie by its name.
    const QString sName = QFileInfo(MovieFolder::uniqueFolderPath(
                                        m_sRootFolder, ChainCheck::safeFolderName(QFileInfo(sFile).completeBaseName())))
                              .fileName();
    const QHash<QString, QString> hParams{{QStringLiteral("file"), sFile},
                                          {QStringLiteral("sout"), Presets::chain(preset)},
                                          {QStringLiteral("preset"), preset.sName}};
    const QString sAnswer = m_pCreator->createMovie(hParams);
    if (sAnswer == CreateHandler::StartedBody) {
        const QJsonObject answer{
            {QStringLiteral("result"), QStringLiteral("encoding started")},
            {QStringLiteral("name"), sName},
            {QStringLiteral("playlist"), MovieFolder::playlistAddress(sName)},
        };
        ApiResponse::sendJson(pSocket, QJsonDocument(answer).toJson(QJsonDocument::Compact), 201);
        return;
    }
    if (sAnswer == CreateHandler::NotFoundBody) {
        HttpAnswer::sendError(pSocket, 404, QStringLiteral("Couldn't find file"));
        return;
    }
    // The handler's reason, with a status that says whose fault it is.
    const QString sReason
        = QJsonDocument::fromJson(sAnswer.toUtf8()).object().value(QStringLiteral("errorMessage")).toString();
    int iStatus = 400;
    if (sReason == QLatin1String("Not enough free disk space"))
        iStatus = 507;
    else if (sReason == CreateHandler::QueueFullReason)
        iStatus = 503;
    else if (sReason.startsWith(QLatin1String("Couldn't")) || sReason.startsWith(QLatin1String("The root folder")))
        iStatus = 500;
    Logger::error(QStringLiteral("HTTP api create refused: %1").arg(sReason));
    HttpAnswer::sendError(pSocket, iStatus, sReason.isEmpty() ? QStringLiteral("Create failed") : sReason);
}
