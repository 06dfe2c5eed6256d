/*
 * Answers at once when the catalogue has been scanned; otherwise hands out a waiting object that
 * runs the same answer function when the scan ends.
 */
#include "api/cataloguewait.h"

#include "library/movieshandler.h"

HttpAnswer CatalogueWait::once(MoviesHandler *pMovies, const Answer &answer)
{
    if (pMovies->isScanned())
        return answer();
    return HttpAnswer::pending(new CatalogueWait(pMovies, answer));
}

CatalogueWait::CatalogueWait(MoviesHandler *pMovies, const Answer &answer)
    : m_pMovies(pMovies)
    , m_answer(answer)
{
    connect(pMovies, &MoviesHandler::scanned, this, &CatalogueWait::scanned);
    // The service stopped meanwhile: the connection gets the 404 page.
    connect(pMovies, &QObject::destroyed, this, [this] { Q_EMIT finished(HttpAnswer::notFoundPage()); });
}

void CatalogueWait::scanned()
{
    // The answer is worked out now, not when the request came, so it sees what the scan found.
    Q_EMIT finished(m_answer());
}
