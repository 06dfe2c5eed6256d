/*
 * Hands CatalogueWait a callback that fetches the movies handler's response once, so that the text
 * logged is the very text sent.
 */
#include "api/moviescommand.h"

#include "api/cataloguewait.h"
#include "http/bodylog.h"
#include "library/movieshandler.h"

MoviesCommand::MoviesCommand(MoviesHandler *pMovies)
    : m_pMovies(pMovies)
{
}

HttpAnswer MoviesCommand::answer(const HttpRequest &request)
{
    Q_UNUSED(request);
    return CatalogueWait::once(m_pMovies, [this] {
        const QString sBody = m_pMovies->getResponse();
        BodyLog::write(QStringLiteral("HTTP response Movies"), sBody);
        return body(sBody);
    });
}
