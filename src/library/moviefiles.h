#ifndef MOVIEFILES_H
#define MOVIEFILES_H

#include <QString>

// Every file a movie folder holds, by its name in the folder (no path, no
// leading "/"), and what kind of movie a folder holds. A VLC movie has the
// phones' playlist and VLC's segments, script and logs; a web movie also
// has the whole movie's playlist, which is fixed before any segment, and
// the master, subtitle and picture files.
class MovieFiles
{
public:
    // The transcode's parameters as the client asked for them.
    static inline const QString Params = QStringLiteral("params.txt");
    // The phones' playlist: the segments made so far, with the end tag once
    // all are made.
    static inline const QString Playlist = QStringLiteral("stream.m3u8");
    // The marker of a VLC movie that was completed.
    static inline const QString Complete = QStringLiteral("complete.txt");
    // The script VLC runs, and its output.
    static inline const QString Script = QStringLiteral("encode.sh");
    static inline const QString OutputLog = QStringLiteral("logVLC.log");
    static inline const QString ErrorLog = QStringLiteral("errVLC.log");
    // The input's duration, probed once, and why a transcode failed.
    static inline const QString Duration = QStringLiteral("duration.txt");
    static inline const QString Failed = QStringLiteral("failed.txt");
    // A web movie's plan: the whole movie's playlist.
    static inline const QString WholePlaylist = QStringLiteral("whole.m3u8");
    // A web movie's master playlist, its subtitle tracks' list, and where
    // the web player stopped.
    static inline const QString Master = QStringLiteral("master.m3u8");
    static inline const QString Subtitles = QStringLiteral("subtitles.json");
    static inline const QString Position = QStringLiteral("position.json");
    // The movie's poster and the seek bar's thumbnails track.
    static inline const QString Poster = QStringLiteral("poster.jpg");
    static inline const QString Thumbnails = QStringLiteral("thumbs.vtt");
    // A complete movie as one MP4 for offline viewing, made when first asked
    // for (under Download + ".tmp" until whole).
    static inline const QString Download = QStringLiteral("download.mp4");

    // "stream-%03d.ts" of i + 1: segment i, counted from 0 here and from 1
    // in its name.
    static QString segment(int i);
    // The segment's index from its file name; -1 when the name is not
    // exactly one that segment() gives (no path, sign, space or other count
    // of digits).
    static int segmentIndex(const QString &sName);
    // "subs-N.vtt" and "subs-N.m3u8" of subtitle track i; empty for i < 0.
    static QString subtitleTrack(int i);
    static QString subtitlePlaylist(int i);
    // The track index in a "subs-N.vtt" / "subs-N.m3u8" name; -1 when the
    // name is not one of those.
    static int subtitleIndex(const QString &sName);
    // "thumbs-N.jpg", sheet i of the thumbnails; empty for i < 0.
    static QString thumbnailSheet(int i);
    // The sheet index in a "thumbs-N.jpg" name; -1 when it is not one.
    static int thumbnailSheetIndex(const QString &sName);

    // Whether the file is a whole MPEG-TS segment: a regular file of whole
    // 188-byte packets, at least one, the first and the last starting with
    // the sync byte. An encoder's file is checked with it before it is listed
    // or served: an empty one, or one cut short, never is.
    static bool isWholeSegment(const QString &sPath);

    // Whether a file name is a temporary one that a writer left behind when
    // it was killed: an encoder's "*.tmp", or a whole-file write's
    // "NAME.XXXXXX" beside its file (WholeFile).
    static bool isLeftover(const QString &sName);

    // The file of that name in the folder.
    static QString path(const QString &sFolder, const QString &sName);

    enum class Kind
    {
        // Made by VLC for the phones (or nothing made yet).
        Vlc,
        // Made for the web player: the whole movie's playlist is there.
        Web,
    };
    // What kind of movie the folder holds, from its files.
    static Kind kind(const QString &sFolder);
    static bool isWebMovie(const QString &sFolder) { return kind(sFolder) == Kind::Web; }
};

#endif // MOVIEFILES_H
