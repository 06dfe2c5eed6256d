#include "api/presetsapiendpoint.h"

#include "api/apiresponse.h"
#include "transcode/presets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

void PresetsApiEndpoint::respond(const HttpRequest &request, QTcpSocket *pSocket)
{
    Q_UNUSED(request);
    QJsonArray presets;
    for (const Presets::Preset &preset : Presets::all()) {
        presets.append(QJsonObject{{QStringLiteral("name"), preset.sName},
                                   {QStringLiteral("label"), preset.sLabel},
                                   {QStringLiteral("width"), preset.iWidth}});
    }
    ApiResponse::sendJson(pSocket,
                          QJsonDocument(QJsonObject{{QStringLiteral("presets"), presets}}).toJson(QJsonDocument::Compact));
}
