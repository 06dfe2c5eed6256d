/*
 * Tells a request made by another site's page from the service's own by two header fields.
 * Sec-Fetch-Site can only condemn: any other value, or none, still leaves the decision to Origin,
 * and a request without Origin passes.
 */
#include "http/fetchmetadata.h"

#include "http/httpanswer.h"
#include "http/httperror.h"
#include "http/httprequest.h"

namespace {

// "host" and "host:80" are the same place for http.
QByteArray withoutDefaultPort(const QByteArray &authority)
{
    return authority.endsWith(":80") ? authority.chopped(3) : authority;
}

} // namespace

bool FetchMetadata::isFromOtherSite(const HttpRequest &request)
{
    const QByteArray site = request.field("sec-fetch-site").trimmed().toLower();
    if (site == "cross-site" || site == "same-site")
        return true;
    if (!request.hasField("origin"))
        return false;
    // [rfc6454] 7: scheme "://" host [ ":" port ], or "null".
    const QByteArray origin = request.field("origin").trimmed().toLower();
    // "null" has no separator (-1) and "://box" has no scheme (0); both count as foreign.
    const qsizetype iSeparator = origin.indexOf("://");
    if (iSeparator <= 0)
        return true;
    const QByteArray authority = withoutDefaultPort(origin.mid(iSeparator + 3));
    const QByteArray host = withoutDefaultPort(request.field("host").trimmed().toLower());
    return authority.isEmpty() || authority != host;
}

HttpAnswer FetchMetadata::refusal()
{
    return HttpError::answer(HttpError::Code::FromOtherSite);
}
