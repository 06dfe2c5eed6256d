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

    // The status word of a finished movie, which gets its full playlist.
    static inline const QString CompleteStatus = QStringLiteral("complete");

    // Whether the record is of a movie that VLC may still be writing: neither
    // complete nor failed.
    bool inProgress() const;
    // Whether VLC's playlist, as read, names the segment file.
    bool lists(const QString &sSegment) const;

    const QFileInfo &fileInfo() const { return m_fileInfo; }
    const QString &name() const { return m_sName; }
    // "not processed", "segments-%1", "complete" or "failed".
    const QString &status() const { return m_sStatus; }
    // params.txt with the stream output chain's index and dst quotes escaped.
    const QString &params() const { return m_sParams; }
    // The playlist as read, before any patch made by this record.
    const QString &playlist() const { return m_sPlaylist; }
    // The value of "params" in the movies listing: always a JSON object.
    const QString &paramsJson() const { return m_sParamsJson; }

private:
    void readPlaylistStatus(const QString &sPath, bool bRead);
    void complete(const QString &sPath, const QString &sPlaylist);

    QFileInfo m_fileInfo;
    QString m_sName;
    QString m_sStatus;
    QString m_sParams;
    QString m_sPlaylist;
    QString m_sParamsJson;
};

#endif // MOVIE_H
