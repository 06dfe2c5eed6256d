#ifndef MOVIEFOLDER_H
#define MOVIEFOLDER_H

#include "library/moviefiles.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// The formats of a movie folder's files (their names are MovieFiles'). A
// movie lives in its own folder directly below the root folder; the
// folder's name is the movie's name.
class MovieFolder
{
public:
    // Counted in the playlist text: one per segment written so far.
    static inline const QString SegmentPrefix = QStringLiteral("stream-");

    // Stands for the movie folder in the client's stream output chain.
    static inline const QString DestinationMarker = QStringLiteral("##dest##");

    // What VLC writes into the playlist: the end marker of a finished
    // transcode and the entry of a ten-second segment, and what the entry
    // of the last such segment is turned into once the movie is complete.
    static inline const QString EndListTag = QStringLiteral("#EXT-X-ENDLIST");
    static inline const QString TenSecondEntry = QStringLiteral("#EXTINF:10,");
    static inline const QString PatchedEntry = QStringLiteral("#EXTINF:130,\n");

    using Entries = QList<QPair<QString, QString>>;

    // The segment files that a playlist names: the last path component of
    // each URI line. VLC adds a segment to its playlist only once the
    // segment's file is complete.
    static QList<QString> listedSegments(const QString &sPlaylist);
    // Whether a file name has the form of VLC's segments here: "stream-",
    // then anything, then ".ts".
    static bool isSegmentName(const QString &sName);

    // The address of a movie's playlist on the server: "/", the name
    // percent-encoded, then "/stream.m3u8".
    static QString playlistAddress(const QString &sName);

    // "%1/%2" of root and base; when anything exists there, the first free
    // "%1_%2" with n = 1, 2, ... on that same path (base_2, never base_1_2).
    static QString uniqueFolderPath(const QString &sRoot, const QString &sBase);

    // The params.txt text: "{", the entries " \"key\": \"value\" " joined by
    // ", ", then "}". Nothing is escaped and no line end is added.
    static QString paramsText(const QHash<QString, QString> &hParams);

    // Creates or replaces folder + "/params.txt" with paramsText, as UTF-8.
    // Returns false when the file cannot be opened or written in full.
    static bool writeParams(const QString &sFolder, const QHash<QString, QString> &hParams);

    // The largest params.txt that is read; the transcode queue writes a few
    // hundred bytes.
    static constexpr qsizetype ParamsLimit = 64 * 1024;

    // The whole params.txt of a folder, read as UTF-8 text with carriage
    // returns dropped; empty when the file is missing, cannot be opened or
    // is larger than ParamsLimit.
    static QString readParams(const QString &sFolder);

    // What a web movie's params.txt says it is made of: the input, the
    // preset, and the chosen streams (-1 where none was chosen). Empty texts
    // where the file has no such entry (a phone's movie has no preset).
    struct Params
    {
        QString sFile;
        QString sPreset;
        int iAudio = -1;
        int iBurnSubtitle = -1;
    };
    static Params params(const QString &sFolder);

    // Whether the folder's stream.m3u8 has its end tag: the movie is whole.
    static bool isEnded(const QString &sFolder);

    // Splits a params.txt text back into its entries, in file order. False
    // when the text does not have the params.txt layout.
    static bool parseParams(const QString &sText, Entries *pEntries);

    // The stored text with the bare double quotes around the stream output
    // chain's index and dst settings escaped, so that a params.txt written
    // for the usual chain reads as a JSON object.
    static QString escapeChainQuotes(const QString &sText);

    // The value of "params" in the movies listing: always one valid JSON
    // object. The escaped text itself when it is a valid object holding
    // exactly the stored entries (the usual case); otherwise the stored
    // entries, properly escaped, in the params.txt layout; "{}" when nothing
    // usable is stored. "<", ">" and "&" are always written as their \u
    // escapes (see JsonString).
    static QString paramsJson(const QString &sStored, const QString &sEscaped);
};

#endif // MOVIEFOLDER_H
