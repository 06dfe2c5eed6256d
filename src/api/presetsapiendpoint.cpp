#include "api/presetsapiendpoint.h"

#include "api/browseapiendpoint.h"
#include "api/probewait.h"
#include "core/pathguard.h"
#include "http/httprequest.h"
#include "transcode/presets.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

HttpAnswer PresetsApiEndpoint::answer(const HttpRequest &request)
{
    const QString sFile = request.queryField(QStringLiteral("file"));
    if (sFile.isEmpty())
        return listing(MediaProbe::Info());
    if (PathGuard::hasControlCharacters(sFile))
        return HttpAnswer::error(400, QStringLiteral("Control character in path"));
    if (!QDir::isAbsolutePath(sFile) || QDir::cleanPath(sFile) != sFile)
        return HttpAnswer::error(400, QStringLiteral("Path is not absolute and clean"));
    // Only what /api/browse lists is opened: a video's name, and a regular
    // file (a FIFO or a device would never end).
    if (!BrowseApiEndpoint::isVideoName(QFileInfo(sFile).fileName()) || !PathGuard::isRegularInput(sFile))
        return listing(MediaProbe::Info());
    return HttpAnswer::pending(new ProbeWait(sFile, &PresetsApiEndpoint::listing));
}

HttpAnswer PresetsApiEndpoint::listing(const MediaProbe::Info &info)
{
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
