#include "library/movieshandler.h"

#include "core/jsonstring.h"
#include "library/movie.h"

MoviesHandler::MoviesHandler(QString sRootFolder, QObject *parent)
    : QObject(parent)
    , m_sRootFolder(sRootFolder)
{
    m_dir.setPath(m_sRootFolder);
    // The records exist, and finished movies are marked complete, as soon as
    // the service starts.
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

    QString sText = QStringLiteral("{\"movies\": [ \n");
    const QList<QString> names = m_movies.keys();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const Movie *pMovie = m_movies.value(names.at(i));
        sText += QStringLiteral("{ ");
        sText += QStringLiteral(" \"name\": \"%1\", \n").arg(JsonString::escape(pMovie->m_sName));
        sText += QStringLiteral(" \"status\": \"%1\", \n").arg(JsonString::escape(pMovie->m_sStatus));
        sText += QStringLiteral(" \"params\": %1 ").arg(pMovie->m_sParamsJson);
        sText += QStringLiteral(" }\n");
        if (i != names.size() - 1)
            sText += QStringLiteral(", \n");
    }
    sText += QStringLiteral("\n] } \n");
    return sText;
}

void MoviesHandler::updateMovies()
{
    qDeleteAll(m_movies);
    m_movies.clear();

    // Subfolders only, links to folders included; hidden ones are left out.
    // The listing is read afresh from the disk on every scan.
    m_dir.refresh();
    const QFileInfoList entries = m_dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        auto *pMovie = new Movie(entry.absoluteFilePath(), this);
        m_movies.insert(pMovie->m_sName, pMovie);
    }
}
