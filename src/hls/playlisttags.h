#ifndef PLAYLISTTAGS_H
#define PLAYLISTTAGS_H

#include <QCache>
#include <QString>

// How often each tag has asked for a playlist, for as long as the server
// lives: a movie in progress gets the full playlist only after a tag's
// first four requests. The table is bounded: tags longer than MaxTagLength
// all count under one key, and beyond MaxEntries tags the one asked for
// least recently is forgotten (it counts from 0 again when it returns).
class PlaylistTags
{
public:
    static constexpr qsizetype MaxTagLength = 256;
    static constexpr qsizetype MaxEntries = 4096;

    PlaylistTags();

    // Counts one request of the tag and returns how many came before it.
    // A missing tag and an empty one count under the same key.
    int count(const QString &sTag);

private:
    QCache<QString, int> m_counts;
};

#endif // PLAYLISTTAGS_H
