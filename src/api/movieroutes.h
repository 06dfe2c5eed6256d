#ifndef MOVIEROUTES_H
#define MOVIEROUTES_H

#include <QString>
#include <QStringList>

class HttpRequest;

// The paths of the API's movie routes, as the route table matches them
// ("*" is one path component), and the addresses written from them: a link
// to a movie's file is made from the same text that routes it. The first
// "*" is always the movie's name.
class MovieRoutes
{
public:
    static inline const QString Movies = QStringLiteral("/api/movies");
    static inline const QString Movie = QStringLiteral("/api/movies/*");
    static inline const QString Stream = QStringLiteral("/api/movies/*/stream.m3u8");
    static inline const QString Segment = QStringLiteral("/api/movies/*/stream-*.ts");
    static inline const QString Master = QStringLiteral("/api/movies/*/master.m3u8");
    static inline const QString SubtitlePlaylist = QStringLiteral("/api/movies/*/subs-*.m3u8");
    static inline const QString SubtitleText = QStringLiteral("/api/movies/*/subs-*.vtt");
    static inline const QString Poster = QStringLiteral("/api/movies/*/poster.jpg");
    static inline const QString Thumbnails = QStringLiteral("/api/movies/*/thumbs.vtt");
    static inline const QString ThumbnailSheet = QStringLiteral("/api/movies/*/thumbs-*.jpg");
    static inline const QString Position = QStringLiteral("/api/movies/*/position");
    static inline const QString Retry = QStringLiteral("/api/movies/*/retry");
    static inline const QString Download = QStringLiteral("/api/movies/*/download");

    // The address of a movie's route: the name percent-encoded in place of
    // the first "*".
    static QString address(const QString &sPattern, const QString &sName);
    // The name of the movie that a routed request names.
    static QString name(const HttpRequest &request);
    // The file below the movie that a routed request names: its route's last
    // component with the last capture in place of its "*" ("stream-001.ts").
    static QString file(const HttpRequest &request);
};

#endif // MOVIEROUTES_H
