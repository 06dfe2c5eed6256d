#ifndef WEBMOVIECHECK_H
#define WEBMOVIECHECK_H

#include <QHash>
#include <QString>
#include <QStringList>

// What a web movie's folder must hold once it is complete, however its
// making was interrupted, and the identity of its segment files, so that a
// test can tell that a segment made before an interruption was kept.
class WebMovieCheck
{
public:
    // A file as the file system knows it: the same inode and modification
    // time mean the same file, never written again.
    struct FileId
    {
        quint64 iInode = 0;
        qint64 iModifiedNs = 0;
        bool operator==(const FileId &other) const
        {
            return iInode == other.iInode && iModifiedNs == other.iModifiedNs;
        }
    };

    // The folder's segment files ("stream-NNN.ts") now, by name.
    static QHash<QString, FileId> segments(const QString &sFolder);
    // Everything made of the movie now, by name: the segments, the subtitle
    // files, the poster and the thumbnails.
    static QHash<QString, FileId> madeFiles(const QString &sFolder);

    // Everything wrong with a complete movie; empty when nothing is:
    //  - every planned segment exists, once, a whole transport stream, and
    //    nothing else is named as a segment;
    //  - no temporary file is left;
    //  - each segment's first picture is at its planned start (within a
    //    millisecond);
    //  - ffmpeg decodes the whole movie with iFrames frames (within
    //    iFrameSlack);
    //  - position.json (where there is one), subtitles.json and the
    //    playlists parse, and the phones' playlist is ended.
    static QStringList problems(const QString &sFolder, int iFrames, int iFrameSlack = 3);

private:
    static QHash<QString, FileId> fileIds(const QString &sFolder, const QStringList &patterns);
};

#endif // WEBMOVIECHECK_H
