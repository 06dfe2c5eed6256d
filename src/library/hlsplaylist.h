#ifndef HLSPLAYLIST_H
#define HLSPLAYLIST_H

#include <QList>
#include <QString>

// An HLS playlist as this system writes it: a media playlist (segments with
// their durations, and the end tag once the list is whole), a master
// playlist (renditions and variants), or the head of one. The one place
// where playlist text is written, and read back.
class HlsPlaylist
{
public:
    struct Segment
    {
        double dSeconds = 0;
        QString sUri;
        bool operator==(const Segment &other) const { return dSeconds == other.dSeconds && sUri == other.sUri; }
    };
    // An "#EXT-X-MEDIA" line of a master playlist: a subtitle track.
    struct Rendition
    {
        QString sType = QStringLiteral("SUBTITLES");
        QString sGroup;
        QString sName;
        // Left out when empty.
        QString sLanguage;
        bool bDefault = false;
        bool bAutoSelect = true;
        bool bForced = false;
        QString sUri;
    };
    // An "#EXT-X-STREAM-INF" line of a master playlist and its URI.
    struct Variant
    {
        int iBandwidth = 0;
        // Without RESOLUTION when either is 0.
        int iWidth = 0;
        int iHeight = 0;
        // The rendition group of its subtitles; left out when empty.
        QString sSubtitles;
        QString sUri;
    };

    // Each tag is written only when set: a version or a count below 0 (or
    // 0 for the version), an empty type.
    int iVersion = 0;
    int iTargetDuration = -1;
    int iMediaSequence = -1;
    // "VOD", or empty.
    QString sPlaylistType;
    // Decimals of the segments' durations: milliseconds ("#EXTINF:2.000,"),
    // or 0 for whole seconds ("#EXTINF:10,").
    static constexpr int MilliDecimals = 3;
    int iDecimals = MilliDecimals;
    QList<Segment> segments;
    bool bEnded = false;
    QList<Rendition> renditions;
    QList<Variant> variants;

    // A media playlist of the form the web movies' playlists have: version
    // 3, media sequence 0, the target duration given; VOD when bVod.
    static HlsPlaylist media(int iTargetDuration, bool bVod);

    // "#EXTM3U" and the tags that are set, one a line: version, renditions,
    // variants, target duration, media sequence, playlist type, segments
    // ("#EXTINF:<seconds>," then the URI), the end tag.
    QString text() const;

    // "#EXTINF:<seconds>,", a segment's duration line.
    static QString entry(double dSeconds, int iDecimals);

    // Reads a playlist text; false when it does not start with "#EXTM3U",
    // a duration is not a decimal number (digits, and a point and digits)
    // from 0 (excluded) to an hour, a URI has no duration before it, a tag
    // comes between a duration and its URI, an attribute's value holds a
    // quote (or a rendition's type a comma), or anything follows the end
    // tag. Tags this class does not write are passed over; the durations are
    // written with the most decimals that one of them has.
    static bool parse(const QString &sText, HlsPlaylist *pPlaylist);
};

#endif // HLSPLAYLIST_H
