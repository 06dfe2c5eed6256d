/*
 * Describes one video file as JSON. answer() refuses a path that MediaPath does not take before a
 * probe is started, then hands the file to a ProbeWait and returns a pending answer. The wait's
 * callback passes the probe's result to description(), which builds either the body or the
 * refusal. description() is static and works from its arguments alone, so the callback keeps no
 * pointer to the endpoint.
 */
#include "api/mediaapiendpoint.h"

#include "api/apierror.h"
#include "api/mediapath.h"
#include "api/probewait.h"
#include "http/httprequest.h"
#include "library/sidecarsubtitles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

// Audio and subtitle tracks share five keys and differ in one: "channels" is written for audio
// only, "image" for subtitles only.
QJsonObject mediaTrackObject(const MediaProbe::Info::Track &track, bool bAudio)
{
    QJsonObject object{{QStringLiteral("index"), track.iIndex},
                       {QStringLiteral("codec"), track.sCodec},
                       {QStringLiteral("language"), track.sLanguage},
                       {QStringLiteral("title"), track.sTitle},
                       {QStringLiteral("default"), track.bDefault}};
    if (bAudio)
        object.insert(QStringLiteral("channels"), track.iChannels);
    else
        object.insert(QStringLiteral("image"), track.bImage);
    return object;
}

} // namespace

HttpAnswer MediaApiEndpoint::answer(const HttpRequest &request)
{
    const QString sFile = request.queryField(QStringLiteral("file"));
    if (const std::optional<HttpAnswer> refused = ApiError::refusal(MediaPath::check(sFile)))
        return *refused;
    // The probe can end after this call has returned, so the lambda owns a copy of sFile and
    // refers to nothing of the request.
    return HttpAnswer::pending(new ProbeWait(sFile, [sFile](const MediaProbe::Info &info) {
        return description(sFile, info);
    }));
}

HttpAnswer MediaApiEndpoint::description(const QString &sFile, const MediaProbe::Info &info)
{
    // A file that cannot be read in time, or that holds no picture.
    if (info.sVideoCodec.isEmpty())
        return ApiError::answer(ApiError::Code::NoPicture);
    QJsonArray audio;
    for (const MediaProbe::Info::Track &track : info.audio)
        audio.append(mediaTrackObject(track, true));
    QJsonArray subtitles;
    for (const MediaProbe::Info::Track &track : info.subtitles)
        subtitles.append(mediaTrackObject(track, false));
    QJsonArray sidecars;
    // The probe knows only the streams inside the file; the subtitle files beside it are looked up
    // here, when the answer is built.
    for (const SidecarSubtitles::Sidecar &sidecar : SidecarSubtitles::find(sFile)) {
        sidecars.append(QJsonObject{{QStringLiteral("file"), sidecar.sPath},
                                    {QStringLiteral("language"), sidecar.sLanguage},
                                    {QStringLiteral("format"), sidecar.sFormat}});
    }
    const QJsonObject video{{QStringLiteral("codec"), info.sVideoCodec},
                            {QStringLiteral("width"), info.iWidth},
                            {QStringLiteral("height"), info.iHeight}};
    // The path goes into "address" as one query value, so its slashes are encoded too: "/v/a
    // b.mp4" becomes "%2Fv%2Fa%20b.mp4", and a "&" in a name cannot begin another field.
    const QJsonObject result{{QStringLiteral("file"), sFile},
                             {QStringLiteral("duration"), info.dDuration},
                             {QStringLiteral("video"), video},
                             {QStringLiteral("audio"), audio},
                             {QStringLiteral("subtitles"), subtitles},
                             {QStringLiteral("sidecars"), sidecars},
                             {QStringLiteral("copies"), MediaProbe::canCopy(info)},
                             // What a browser is asked before it plays the file as it is
                             // (/api/file), and where.
                             {QStringLiteral("browserType"), info.sBrowserType.isEmpty() ? QJsonValue() : QJsonValue(info.sBrowserType)},
                             {QStringLiteral("address"), QStringLiteral("/api/file?file=") + QString::fromLatin1(QUrl::toPercentEncoding(sFile))}};
    return HttpAnswer::json(200, QJsonDocument(result).toJson(QJsonDocument::Compact));
}
