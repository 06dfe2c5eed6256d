#ifndef CONTENTDIRECTORY_H
#define CONTENTDIRECTORY_H

#include "dlna/foldercache.h"
#include "dlna/objecttable.h"
#include "dlna/sharedfolders.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class FilePositions;
class MediaFacts;
class MovieCatalogue;
class TranscodeQueue;

// What UPnP AV players browse, answered as DIDL-Lite: the root holds
// "Movies" (every complete movie as its MP4 download, a movie being made as
// its HLS playlist) and "Folders" (the shared folders, their subfolders and
// video files, as Browse lists them, each file played through
// /api/file's ranges). Nothing outside the shared folders is shown, a link
// that leads out of them included. Answers never wait for a probe (see
// MediaFacts). Used from the event loop only.
class ContentDirectory
{
public:
    struct Sources
    {
        QString sRootFolder;
        MovieCatalogue *pMovies = nullptr;
        TranscodeQueue *pCreator = nullptr;
        FilePositions *pPositions = nullptr;
        MediaFacts *pFacts = nullptr;
        QStringList sharedFolders;
    };

    // The UPnP errors of Browse.
    enum Error {
        NoError = 0,
        InvalidArgs = 402,
        NoSuchObject = 701,
        InvalidNewTagValue = 703,
        ReadOnlyTag = 705,
        CannotProcess = 720,
    };

    struct Answer
    {
        int iError = NoError;
        QString sResult;
        uint iReturned = 0;
        uint iTotal = 0;
        uint iUpdateId = 0;
    };

    // The most objects one answer holds; a RequestedCount of 0 (all) or more
    // gets this many.
    static constexpr uint MaxCount = 1000;

    explicit ContentDirectory(Sources sources);

    // sFlag: "BrowseMetadata" or "BrowseDirectChildren". sBaseUrl: the HTTP
    // server as the player reaches it ("http://192.168.1.5:54340").
    Answer browse(const QString &sObjectId, const QString &sFlag, uint iStart, uint iCount, const QString &sBaseUrl);

    // A bookmark: where a player left a movie or a file (its
    // upnp:lastPlaybackPosition), kept where the web player keeps it, so
    // that each screen resumes where the other stopped. NoSuchObject for an
    // ID never handed out, InvalidArgs for a container or a position that is
    // not finite and non-negative, CannotProcess when it could not be kept.
    Error setPosition(const QString &sObjectId, double dSeconds);
    // UpdateObject, for the one tag a player may change: NewTagValue holds
    // only <upnp:lastPlaybackPosition>H:MM:SS[.FFF]</...> (read as text,
    // with no XML parser). Any other tag is ReadOnlyTag; a malformed one
    // InvalidNewTagValue.
    Error updateObject(const QString &sObjectId, const QString &sNewTagValue);
    // "H+:MM:SS[.F+]" as DIDL-Lite writes durations; false when malformed.
    static bool parseTime(const QString &sText, double *pdSeconds);

    // Changes when the movies change, and when a browsed folder is found
    // changed, so that players browse again.
    uint systemUpdateId() const { return m_iSystemUpdateId; }
    void bumpSystemUpdateId() { ++m_iSystemUpdateId; }

    // The protocolInfo of a file's resource: the MIME type by its ending,
    // DLNA.ORG_PN where the profile is known (H.264 with AAC in MP4, by its
    // picture size), byte ranges and streaming.
    static QString fileProtocolInfo(const QString &sPath, const QString &sVideoCodec, const QString &sAudioCodec,
                                    int iWidth, int iHeight);

private:
    struct Child
    {
        ObjectTable::Kind kind;
        QString sTarget;
    };

    // A folder's children come with the names in it that could be subtitles.
    QList<Child> children(const ObjectTable::Entry &entry, QSet<QString> *pSubtitleBases);

    Sources m_sources;
    SharedFolders m_shared;
    FolderCache m_folders;
    ObjectTable m_objects;
    uint m_iSystemUpdateId = 1;
};

#endif // CONTENTDIRECTORY_H
