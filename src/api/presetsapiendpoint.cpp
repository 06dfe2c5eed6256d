/*
 * Lists the presets, each with whether it would copy the streams of the file asked about.
 * Immediate answers and the one held for a probe are both built by listing(), so their JSON has
 * the same shape. A default Info stands in where no file is probed.
 */
#include "api/presetsapiendpoint.h"

#include "api/apierror.h"
#include "api/mediapath.h"
#include "api/probewait.h"
#include "http/httprequest.h"
#include "transcode/presets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

HttpAnswer PresetsApiEndpoint::answer(const HttpRequest &request)
{
    const QString sFile = request.queryField(QStringLiteral("file"));
    // Only what /api/browse lists is opened (MediaPath); a path that cannot
    // be read as one is refused, anything else copies with no preset.
    const MediaPath::Verdict verdict = MediaPath::check(sFile);
    if (verdict == MediaPath::Verdict::Empty)
        return listing(MediaProbe::Info());
    // Tested before the general case below, which would otherwise answer a malformed path with
    // 200. The dereference relies on refusal() giving an answer for every malformed verdict.
    if (MediaPath::isMalformed(verdict))
        return *ApiError::refusal(verdict);
    if (verdict != MediaPath::Verdict::Taken)
        return listing(MediaProbe::Info());
    return HttpAnswer::pending(new ProbeWait(sFile, &PresetsApiEndpoint::listing));
}

HttpAnswer PresetsApiEndpoint::listing(const MediaProbe::Info &info)
{
    // Depends on the file alone; a preset copies only if it is also the original one, so a
    // copyable file still gets false for the others.
    const bool bCanCopy = MediaProbe::canCopy(info);
    QJsonArray presets;
    for (const Presets::Preset &preset : Presets::all()) {
        presets.append(QJsonObject{{QStringLiteral("name"), preset.sName},
                                   {QStringLiteral("label"), preset.sLabel},
                                   {QStringLiteral("width"), preset.iWidth},
                                   {QStringLiteral("copies"), bCanCopy && preset.bOriginal}});
    }
    return HttpAnswer::json(200, QJsonDocument(QJsonObject{{QStringLiteral("presets"), presets}}).toJson(QJsonDocument::Compact));
}
