#ifndef MOVIEFOLDER_H
#define MOVIEFOLDER_H

#include <QHash>
#include <QString>

// The one place where the names and formats of a movie folder's files are
// fixed. A movie lives in its own folder directly below the root folder;
// the folder's name is the movie's name.
class MovieFolder
{
public:
    // Appended to the movie folder path.
    static inline const QString ParamsFile = QStringLiteral("/params.txt");
    static inline const QString PlaylistFile = QStringLiteral("/stream.m3u8");
    static inline const QString CompleteFile = QStringLiteral("/complete.txt");
    static inline const QString ScriptFile = QStringLiteral("/encode.sh");
    static inline const QString OutputLogFile = QStringLiteral("/logVLC.log");
    static inline const QString ErrorLogFile = QStringLiteral("/errVLC.log");

    // Looked for among the names in the movie folder.
    static inline const QString PlaylistName = QStringLiteral("stream.m3u8");
    static inline const QString CompleteName = QStringLiteral("complete.txt");

    // Counted in the playlist text: one per segment written so far.
    static inline const QString SegmentPrefix = QStringLiteral("stream-");

    // Stands for the movie folder in the client's stream output chain.
    static inline const QString DestinationMarker = QStringLiteral("##dest##");

    // "%1/%2" of root and base; when anything exists there, the first free
    // "%1_%2" with n = 1, 2, ... on that same path (base_2, never base_1_2).
    static QString uniqueFolderPath(const QString &sRoot, const QString &sBase);

    // The params.txt text: "{", the entries " \"key\": \"value\" " joined by
    // ", ", then "}". Nothing is escaped and no line end is added.
    static QString paramsText(const QHash<QString, QString> &hParams);

    // Creates or replaces folder + "/params.txt" with paramsText, as UTF-8.
    // Returns false when the file cannot be opened.
    static bool writeParams(const QString &sFolder, const QHash<QString, QString> &hParams);
};

#endif // MOVIEFOLDER_H
