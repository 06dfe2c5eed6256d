#include "movieshandler.h"

#include "movie.h"

MoviesHandler::MoviesHandler(QString sRootFolder, QObject *parent)
    : QObject(parent)
    , m_sRootFolder(sRootFolder)
{
    m_dir.setPath(m_sRootFolder);
    updateMovies();
}

QList<QString> MoviesHandler::getMovieNames()
{
    return m_movies.keys();
}

Movie *MoviesHandler::getMovieFromName(QString sName)
{
    return m_movies.value(sName, nullptr);
}

QString MoviesHandler::getResponse()
{
    updateMovies();
    return QStringLiteral("{\"movies\": [ \n\n] } \n");
}

void MoviesHandler::updateMovies()
{
    qDeleteAll(m_movies);
    m_movies.clear();
}
