#ifndef PLAYLISTTAGS_H
#define PLAYLISTTAGS_H

#include <QHash>
#include <QString>

// How often each tag has asked for a playlist, for as long as the server
// lives: a movie in progress gets the full playlist only from a tag's
// fourth request on.
class PlaylistTags
{
public:
    // Counts one request of the tag and returns how many came before it.
    // A missing tag and an empty one count under the same key.
    int count(const QString &sTag);

private:
    QHash<QString, int> m_hCounts;
};

#endif // PLAYLISTTAGS_H
