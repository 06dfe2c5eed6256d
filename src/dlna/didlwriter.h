#ifndef DIDLWRITER_H
#define DIDLWRITER_H

#include <QList>
#include <QString>

struct _GUPnPDIDLLiteWriter;

// One DIDL-Lite answer, written by GUPnP-AV's writer: containers (storage
// folders) and video items with their resources, poster (albumArtURI,
// JPEG_TN), where the player left them (lastPlaybackPosition) and their
// subtitle files in the forms TVs read (a text/srt resource, Samsung's
// CaptionInfoEx, the pv: attributes on the video's resource).
class DidlWriter
{
public:
    struct Resource
    {
        QString sUri;
        QString sProtocolInfo;
        // -1 when not known.
        qint64 iSize = -1;
        // 0 when not known.
        double dDuration = 0;
        int iWidth = 0;
        int iHeight = 0;
    };

    struct Subtitle
    {
        QString sUri;
        // "srt" or "vtt".
        QString sFormat;
    };

    struct Item
    {
        QString sId;
        QString sParentId;
        QString sTitle;
        // "object.item.videoItem" or "object.item.videoItem.movie".
        QString sUpnpClass;
        Resource video;
        QString sPosterUri;
        // Seconds; below 0 when never played.
        double dPosition = -1;
        QList<Subtitle> subtitles;
    };

    DidlWriter();
    ~DidlWriter();
    DidlWriter(const DidlWriter &) = delete;
    DidlWriter &operator=(const DidlWriter &) = delete;

    // iChildCount below 0 leaves the count out.
    void addContainer(const QString &sId, const QString &sParentId, const QString &sTitle, int iChildCount);
    void addItem(const Item &item);
    QString text() const;

    // "H:MM:SS.mmm".
    static QString duration(double dSeconds);

private:
    _GUPnPDIDLLiteWriter *m_pWriter;
};

#endif // DIDLWRITER_H
