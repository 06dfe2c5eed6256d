#ifndef MOVIESHANDLER_H
#define MOVIESHANDLER_H

#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class Movie;

// The catalogue of all movies below the root folder, rebuilt by every scan.
// A record pointer is valid only until the next scan.
class MoviesHandler : public QObject
{
    Q_OBJECT

public:
    MoviesHandler(QString sRootFolder, QObject *parent = nullptr);

    QList<QString> getMovieNames();
    Movie *getMovieFromName(QString sName);
    QString getResponse();

public Q_SLOTS:
    void updateMovies();

private:
    QString m_sRootFolder;
    QDir m_dir;
    QHash<QString, Movie *> m_movies;
};

#endif // MOVIESHANDLER_H
