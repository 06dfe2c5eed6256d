#ifndef MOVIE_H
#define MOVIE_H

#include <QFileInfo>
#include <QObject>
#include <QString>

// The record of one movie folder, read by its constructor and never changed
// afterwards. Building it also moves a finished movie forward on disk: the
// first record that sees the playlist's end marker marks the movie complete.
class Movie : public QObject
{
    Q_OBJECT

public:
    Movie(QString path, QObject *parent = nullptr);
    ~Movie() override;

    QFileInfo m_fileInfo;
    QString m_sName;
    QString m_sStatus;
    QString m_sParams;
    QString m_sPlaylist;
};

#endif // MOVIE_H
