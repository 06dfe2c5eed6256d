#include "api/moviescommand.h"

#include "http/response.h"
#include "library/movieshandler.h"

MoviesCommand::MoviesCommand(MoviesHandler *pMovies)
    : m_pMovies(pMovies)
{
}

QString MoviesCommand::answer(const HttpRequest &request)
{
    Q_UNUSED(request);
    const QString sBody = m_pMovies->getResponse();
    Response::logBody(QStringLiteral("HTTP response Movies"), sBody);
    return sBody;
}
