#include "api/posterapiendpoint.h"

#include "api/fileanswer.h"
#include "api/mediapath.h"
#include "api/posterwait.h"
#include "http/httprequest.h"
#include "media/postercache.h"

#include <QFileInfo>

namespace {

HttpAnswer cachedPosterAnswer(const QString &sPoster)
{
    return FileAnswer::read(sPoster, FileAnswer::JpegType, FileAnswer::KeptADay, PosterApiEndpoint::NoPosterReason);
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
    if (const std::optional<HttpAnswer> refused = MediaPath::refusal(sFile))
        return *refused;
    const QString sPoster = m_pCache ? m_pCache->posterPath(sFile) : QString();
    if (sPoster.isEmpty())
        return HttpAnswer::error(404, NoPosterReason);
    if (QFileInfo::exists(sPoster))
        return cachedPosterAnswer(sPoster);
    if (m_pCache->hasFailed(sPoster))
        return HttpAnswer::error(404, NoPosterReason);
    auto *pWait = new PosterWait(m_pCache, sPoster, m_iMaxWaitMs, [sPoster] { return cachedPosterAnswer(sPoster); });
    m_pCache->make(sFile, sPoster);
    return HttpAnswer::pending(pWait);
}
