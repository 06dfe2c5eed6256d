#include "api/presetsapiendpoint.h"

#include "transcode/presets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

HttpAnswer PresetsApiEndpoint::answer(const HttpRequest &request)
{
    Q_UNUSED(request);
    QJsonArray presets;
    for (const Presets::Preset &preset : Presets::all()) {
        presets.append(QJsonObject{{QStringLiteral("name"), preset.sName},
                                   {QStringLiteral("label"), preset.sLabel},
                                   {QStringLiteral("width"), preset.iWidth}});
    }
    return HttpAnswer::json(200, QJsonDocument(QJsonObject{{QStringLiteral("presets"), presets}}).toJson(QJsonDocument::Compact));
}
