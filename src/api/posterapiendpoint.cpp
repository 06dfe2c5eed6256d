/*
 * Serves a video's poster from the cache, or has the cache make it and holds the answer meanwhile.
 * A poster found at once and one waited for are answered by the same function.
 */
#include "api/posterapiendpoint.h"

#include "api/apierror.h"
#include "api/fileanswer.h"
#include "api/mediapath.h"
#include "api/posterwait.h"
#include "http/httprequest.h"
#include "media/postercache.h"

#include <QFileInfo>

namespace {

HttpAnswer cachedPosterAnswer(const QString &sPoster)
{
    return FileAnswer::read(sPoster, FileAnswer::JpegType, FileAnswer::KeptADay, ApiError::Code::NoPoster);
}

} // namespace

PosterApiEndpoint::PosterApiEndpoint(PosterCache *pCache, int iMaxWaitMs)
    : m_pCache(pCache)
    , m_iMaxWaitMs(iMaxWaitMs)
{
}

HttpAnswer PosterApiEndpoint::answer(const HttpRequest &request)
{
    const QString sFile = request.queryField(QStringLiteral("file"));
    if (const std::optional<HttpAnswer> refused = ApiError::refusal(MediaPath::check(sFile)))
        return *refused;
    const QString sPoster = m_pCache ? m_pCache->posterPath(sFile) : QString();
    // Also covers a missing cache, whose path is left empty, so the cache can be used without a
    // test below.
    if (sPoster.isEmpty())
        return ApiError::answer(ApiError::Code::NoPoster);
    if (QFileInfo::exists(sPoster))
        return cachedPosterAnswer(sPoster);
    if (m_pCache->hasFailed(sPoster))
        return ApiError::answer(ApiError::Code::NoPoster);
    // The wait is connected to the cache before make() is called, so that a report that comes
    // early is not missed.
    auto *pWait = new PosterWait(m_pCache, sPoster, m_iMaxWaitMs, [sPoster] { return cachedPosterAnswer(sPoster); });
    m_pCache->make(sFile, sPoster);
    return HttpAnswer::pending(pWait);
}
