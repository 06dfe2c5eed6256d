/*
 * Turns a video path and an index into one subtitle file's answer, checking the path first, then
 * the shared folders, then the index against a fresh search, before the format picks the content
 * type.
 */
#include "dlna/sidecarapiendpoint.h"

#include "api/apierror.h"
#include "api/fileanswer.h"
#include "api/mediapath.h"
#include "http/httprequest.h"
#include "library/sidecarsubtitles.h"

#include <QUrl>

SidecarApiEndpoint::SidecarApiEndpoint(const QStringList &sharedFolders)
    : m_shared(sharedFolders)
{
}

QString SidecarApiEndpoint::address(const QString &sBaseUrl, const QString &sVideo, int iIndex)
{
    // Percent-encoding keeps an "&" in a file name (sent as %26) from ending the file field early.
    return sBaseUrl + QStringLiteral("/api/sidecar?file=") + QString::fromLatin1(QUrl::toPercentEncoding(sVideo))
        + QStringLiteral("&n=") + QString::number(iIndex);
}

HttpAnswer SidecarApiEndpoint::answer(const HttpRequest &request)
{
    const QString sVideo = request.queryField(QStringLiteral("file"));
    if (const std::optional<HttpAnswer> refused = ApiError::refusal(MediaPath::check(sVideo)))
        return *refused;
    // toInt() gives 0 for text that is no number, so without this flag "n=abc" would fetch sidecar
    // 0.
    bool bNumber = false;
    const int iIndex = request.queryField(QStringLiteral("n")).toInt(&bNumber);
    if (!bNumber || !m_shared.contains(sVideo))
        return ApiError::answer(ApiError::Code::NoSuchFile);
    const QList<SidecarSubtitles::Sidecar> sidecars = SidecarSubtitles::find(sVideo);
    // With two sidecars found, only 0 and 1 pass; at() needs an index within the list.
    if (iIndex < 0 || iIndex >= sidecars.size())
        return ApiError::answer(ApiError::Code::NoSuchFile);
    const SidecarSubtitles::Sidecar &sidecar = sidecars.at(iIndex);
    if (sidecar.sFormat == QLatin1String("vtt"))
        return FileAnswer::read(sidecar.sPath, FileAnswer::WebVttType, FileAnswer::NoCache, ApiError::Code::NoSuchFile);
    if (sidecar.sFormat == QLatin1String("srt"))
        return FileAnswer::read(sidecar.sPath, "text/srt; charset=utf-8", FileAnswer::NoCache, ApiError::Code::NoSuchFile);
    return ApiError::answer(ApiError::Code::NoSuchFile);
}
