/*
 * Answers a player's browse requests as DIDL-Lite and keeps the playback positions that players
 * send back. browse() looks the object ID up in m_objects, has children() list what lies under it,
 * enters the children of the requested page in the same table, and describes them through one
 * DidlWriter. setPosition() and updateObject() resolve their IDs there too, so an ID works only
 * once it is in that table. Folder listings come from m_folders, which is handed m_iSystemUpdateId
 * to raise on a change; an answer therefore takes its update ID last.
 */
#include "dlna/contentdirectory.h"

#include "api/fileapiendpoint.h"
#include "api/movieroutes.h"
#include "api/positionapiendpoint.h"
#include "dlna/didlwriter.h"
#include "dlna/foldercache.h"
#include "dlna/mediafacts.h"
#include "dlna/sidecarapiendpoint.h"
#include "library/filepositions.h"
#include "library/movie.h"
#include "library/moviefiles.h"
#include "library/moviecatalogue.h"
#include "library/playbackposition.h"
#include "library/sidecarsubtitles.h"
#include "transcode/moviestate.h"

#include <QFileInfo>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// The two BrowseFlag values browse() accepts, compared exactly and with case; any other flag is
// answered with InvalidArgs.
const QString DirectChildren = QStringLiteral("BrowseDirectChildren");
const QString Metadata = QStringLiteral("BrowseMetadata");
// Streaming, background transfer, no transfer while paused, DLNA 1.5.
const QString StreamingFlags = QStringLiteral("DLNA.ORG_FLAGS=01700000000000000000000000000000");

// The slashes and ampersands are encoded too, so that the whole path stays one query value:
// "/films/a&b.mkv" becomes "%2Ffilms%2Fa%26b.mkv". The encoded form is plain ASCII, so reading it
// as Latin-1 loses nothing.
QString encodedPath(const QString &sPath)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(sPath));
}

// The sidecar subtitles a TV can show (SubRip and WebVTT), when the folder's
// listing holds a file that could be one: only then is the folder read again.
bool maySubtitle(const QString &sVideoName, const QSet<QString> &subtitleBases)
{
    // "Film.EN.mkv" is looked up as "film.en": only the last ending goes, and the set has to hold
    // its names in lower case. A name without a dot is looked up whole, since left(-1) returns the
    // full string.
    const QString sBase = sVideoName.left(sVideoName.lastIndexOf(QLatin1Char('.'))).toLower();
    return subtitleBases.contains(sBase);
}

} // namespace

// The members are built in the order the header declares them: m_shared reads m_sources because
// the parameter has been moved from by then. The lambda holds this, so the object must stay at its
// address while m_folders uses it.
ContentDirectory::ContentDirectory(Sources sources)
    : m_sources(std::move(sources))
    , m_shared(m_sources.sharedFolders)
    , m_folders([this](const QString &sPath) { return m_shared.contains(sPath); })
{
}

// Builds the four protocolInfo fields: protocol, network, MIME type and DLNA details. Without
// known codecs no profile is named, and the rest is still written.
QString ContentDirectory::fileProtocolInfo(const QString &sPath, const QString &sVideoCodec, const QString &sAudioCodec,
                                           int iWidth, int iHeight)
{
    const QString sMime = QString::fromLatin1(FileApiEndpoint::contentType(sPath));
    QString sProfile;
    if (sMime == QLatin1String("video/mp4") && sVideoCodec == QLatin1String("h264")
        && sAudioCodec == QLatin1String("aac")) {
        // Tested from the smallest picture up, and both sides must fit: 1280x720 fails the first
        // test and takes the 720p profile, 720x700 does too because of its height, and 1920x1200
        // gets none.
        if (iWidth <= 720 && iHeight <= 576)
            sProfile = QStringLiteral("AVC_MP4_MP_SD_AAC_MULT5");
        else if (iWidth <= 1280 && iHeight <= 720)
            sProfile = QStringLiteral("AVC_MP4_MP_HD_720p_AAC");
        else if (iWidth <= 1920 && iHeight <= 1080)
            sProfile = QStringLiteral("AVC_MP4_MP_HD_1080i_AAC");
    }
    // The profile comes first and brings its own semicolon, so an empty one leaves the field
    // starting cleanly at DLNA.ORG_OP.
    QString sFourth = sProfile.isEmpty() ? QString() : QStringLiteral("DLNA.ORG_PN=%1;").arg(sProfile);
    sFourth += QStringLiteral("DLNA.ORG_OP=01;") + StreamingFlags;
    return QStringLiteral("http-get:*:%1:%2").arg(sMime, sFourth);
}

// Lists everything under an entry, unpaged, since browse() needs the total before it cuts out a
// page. pSubtitleBases is filled for a Folder and left as it was for the other kinds.
QList<ContentDirectory::Child> ContentDirectory::children(const ObjectTable::Entry &entry, QSet<QString> *pSubtitleBases)
{
    QList<Child> list;
    switch (entry.kind) {
    case ObjectTable::Kind::Root:
        // browse() writes a fixed child count of 2 for the root; a container added here has to be
        // counted there as well.
        list = {Child{ObjectTable::Kind::Movies, QString()}, Child{ObjectTable::Kind::Folders, QString()}};
        break;
    case ObjectTable::Kind::Movies:
        if (m_sources.pMovies) {
            QList<QString> names = m_sources.pMovies->movieNames();
            // The catalogue's order is not relied on: pages are cut from this list by index, so it
            // must come out in the same order for each request.
            std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
                return a.compare(b, Qt::CaseInsensitive) < 0;
            });
            for (const QString &sName : std::as_const(names)) {
                const Movie *pMovie = m_sources.pMovies->movie(sName);
                // Failed movies are dropped here, before browse() takes the total, so that paging
                // does not count them.
                if (pMovie && MovieState(*pMovie, m_sources.pCreator).state() != MovieState::State::Failed)
                    list.append(Child{ObjectTable::Kind::Movie, sName});
            }
        }
        break;
    case ObjectTable::Kind::Folders:
        for (const QString &sFolder : m_shared.folders()) {
            // A shared folder that is not there at the moment, such as one on an unplugged drive,
            // is left out of this answer and appears again once it exists.
            if (QFileInfo(sFolder).isDir())
                list.append(Child{ObjectTable::Kind::Folder, sFolder});
        }
        break;
    case ObjectTable::Kind::Folder: {
        // The reference points into the cache, so its names are copied into the list at once. The
        // counter goes along for the cache to raise when the folder has changed.
        const FolderCache::Listing &listing = m_folders.listing(entry.sTarget, &m_iSystemUpdateId);
        list.reserve(listing.folders.size() + listing.files.size());
        for (const QString &sPath : listing.folders)
            list.append(Child{ObjectTable::Kind::Folder, sPath});
        for (const QString &sPath : listing.files)
            list.append(Child{ObjectTable::Kind::File, sPath});
        *pSubtitleBases = listing.subtitleBases;
        break;
    }
    case ObjectTable::Kind::Movie:
    // Movies and files have no children: browsing for them gives an empty list and a total of 0,
    // not an error.
    case ObjectTable::Kind::File:
        break;
    }
    return list;
}

// Runs in two modes that share one describing loop: BrowseDirectChildren describes a page of
// children, BrowseMetadata the object itself. An unknown ID is reported ahead of an unknown flag.
ContentDirectory::Answer ContentDirectory::browse(const QString &sObjectId, const QString &sFlag, uint iStart,
                                                  uint iCount, const QString &sBaseUrl)
{
    Answer answer;
    const ObjectTable::Entry *pFound = m_objects.find(sObjectId);
    if (!pFound) {
        answer.iError = NoSuchObject;
        return answer;
    }
    // A copy: adding the children's IDs below may move the table's entries.
    const ObjectTable::Entry entry = *pFound;
    const bool bChildren = sFlag == DirectChildren;
    if (!bChildren && sFlag != Metadata) {
        answer.iError = InvalidArgs;
        return answer;
    }
    // What is described, with the ID it has: the object itself, or a page of
    // its children.
    QList<Child> described;
    // The names in a browsed folder that could be subtitles.
    QSet<QString> subtitleBases;
    QList<QString> ids;
    QString sParentId;
    if (bChildren) {
        const QList<Child> all = children(entry, &subtitleBases);
        answer.iTotal = uint(all.size());
        // With 2500 children, a start of 2000 and a count of 0, the smaller of 1000 and 500 is
        // taken: 500. A start at or past the end takes 0, because the unsigned subtraction would
        // otherwise wrap to a huge number.
        const uint iTake = qMin(iCount == 0 ? MaxCount : qMin(iCount, MaxCount),
                                iStart >= answer.iTotal ? 0u : answer.iTotal - iStart);
        described = all.mid(iStart, iTake);
        sParentId = sObjectId;
        for (const Child &child : std::as_const(described))
            ids.append(m_objects.add(child.kind, child.sTarget, sObjectId));
    } else {
        answer.iTotal = 1;
        // The object becomes a list of one under the ID and parent it already has. iStart and
        // iCount play no part here.
        described = {Child{entry.kind, entry.sTarget}};
        ids = {sObjectId};
        sParentId = entry.sParentId;
    }

    // Where the web player left files, read once for the page.
    QHash<QString, double> filePositions;
    // Keyed by path so that each file on the page costs one lookup. Without pPositions the map
    // stays empty and the files carry no position.
    if (m_sources.pPositions) {
        for (const FilePositions::Entry &position : m_sources.pPositions->current())
            filePositions.insert(position.sFile, position.dSeconds);
    }
    DidlWriter writer;
    // ids and described run in step: entry i of one belongs to entry i of the other.
    for (qsizetype i = 0; i < described.size(); ++i) {
        const Child &child = described.at(i);
        const QString &sId = ids.at(i);
        switch (child.kind) {
        case ObjectTable::Kind::Root:
            writer.addContainer(sId, sParentId, QStringLiteral("Reelbeam"), 2);
            break;
        case ObjectTable::Kind::Movies:
            // A negative count is left out of the answer; a true one would need the state of each
            // movie, as children() reads it.
            writer.addContainer(sId, sParentId, QStringLiteral("Movies"), -1);
            break;
        case ObjectTable::Kind::Folders:
            writer.addContainer(sId, sParentId, QStringLiteral("Folders"), int(m_shared.folders().size()));
            break;
        case ObjectTable::Kind::Folder:
            // The count is left out here as well, which spares reading each subfolder merely to
            // list its parent.
            writer.addContainer(sId, sParentId, QFileInfo(child.sTarget).fileName(), -1);
            break;
        case ObjectTable::Kind::Movie: {
            // The catalogue is asked again because an ID can outlive its movie, and the pointer
            // may be null.
            const Movie *pMovie = m_sources.pMovies ? m_sources.pMovies->movie(child.sTarget) : nullptr;
            if (!pMovie)
                break;
            const MovieState state(*pMovie, m_sources.pCreator);
            const QString sFolder = m_sources.sRootFolder + QLatin1Char('/') + child.sTarget;
            DidlWriter::Item item;
            item.sId = sId;
            item.sParentId = sParentId;
            item.sTitle = child.sTarget;
            item.sUpnpClass = QStringLiteral("object.item.videoItem.movie");
            item.video.dDuration = state.duration();
            // A complete movie is offered as its MP4, with the size when the file is there. In any
            // other state the playlist is offered, and its size stays at -1, not known.
            if (state.state() == MovieState::State::Complete) {
                item.video.sUri = sBaseUrl + MovieRoutes::address(MovieRoutes::Download, child.sTarget);
                item.video.sProtocolInfo = QStringLiteral("http-get:*:video/mp4:DLNA.ORG_OP=01;") + StreamingFlags;
                const QFileInfo download(sFolder + QLatin1Char('/') + MovieFiles::Download);
                if (download.isFile())
                    item.video.iSize = download.size();
            } else {
                item.video.sUri = sBaseUrl + MovieRoutes::address(MovieRoutes::Stream, child.sTarget);
                item.video.sProtocolInfo = QStringLiteral("http-get:*:application/vnd.apple.mpegurl:*");
            }
            item.sPosterUri = sBaseUrl + MovieRoutes::address(MovieRoutes::Poster, child.sTarget);
            const PlaybackPosition position = PlaybackPosition::read(sFolder);
            // The time stamp, not the position, tells whether anything was stored: a stored
            // position of 0 is still written, while dPosition otherwise keeps its -1 and the tag
            // is left out.
            if (position.iUpdatedMs > 0)
                item.dPosition = position.dSeconds;
            writer.addItem(item);
            break;
        }
        case ObjectTable::Kind::File: {
            const QFileInfo info(child.sTarget);
            MediaFacts::Facts facts;
            // Set first for the case without pFacts; with it, the whole struct is replaced, size
            // included.
            facts.iSize = info.size();
            if (m_sources.pFacts)
                facts = m_sources.pFacts->facts(child.sTarget, info.size(), info.lastModified().toMSecsSinceEpoch());
            DidlWriter::Item item;
            item.sId = sId;
            item.sParentId = sParentId;
            // Only the last ending is cut: "Film.2019.mkv" is shown as "Film.2019".
            item.sTitle = info.completeBaseName();
            item.sUpnpClass = QStringLiteral("object.item.videoItem");
            item.video.sUri = sBaseUrl + QStringLiteral("/api/file?file=") + encodedPath(child.sTarget);
            item.video.sProtocolInfo = fileProtocolInfo(child.sTarget, facts.sVideoCodec, facts.sAudioCodec,
                                                        facts.iWidth, facts.iHeight);
            item.video.iSize = facts.iSize;
            item.video.dDuration = facts.dDuration;
            item.video.iWidth = facts.iWidth;
            item.video.iHeight = facts.iHeight;
            item.sPosterUri = sBaseUrl + QStringLiteral("/api/poster?file=") + encodedPath(child.sTarget);
            const auto position = filePositions.constFind(child.sTarget);
            if (position != filePositions.constEnd())
                item.dPosition = *position;
            // In metadata mode no listing was read, so subtitleBases is empty and says nothing:
            // the search is made regardless. In a listing, the test spares a search for each video
            // without a likely subtitle.
            if (!bChildren || maySubtitle(info.fileName(), subtitleBases)) {
                const QList<SidecarSubtitles::Sidecar> sidecars = SidecarSubtitles::find(child.sTarget);
                // n counts the skipped formats too, since the address is built from the place in
                // the full list. With an "ass" file at 0 and an "srt" at 1, the "srt" must keep 1.
                for (qsizetype n = 0; n < sidecars.size(); ++n) {
                    const QString &sFormat = sidecars.at(n).sFormat;
                    if (sFormat != QLatin1String("srt") && sFormat != QLatin1String("vtt"))
                        continue;
                    item.subtitles.append(
                        DidlWriter::Subtitle{SidecarApiEndpoint::address(sBaseUrl, child.sTarget, int(n)), sFormat});
                }
            }
            writer.addItem(item);
            break;
        }
        }
    }
    answer.sResult = writer.text();
    answer.iReturned = uint(described.size());
    // After the folder was read: a change found there has raised it.
    answer.iUpdateId = m_iSystemUpdateId;
    return answer;
}

// "1:02:03.5" gives 3600 + 120 + 3 + 0.5 = 3723.5. Minutes and seconds need two digits up to 59,
// so "1:75:00" is refused. On failure *pdSeconds is left untouched.
bool ContentDirectory::parseTime(const QString &sText, double *pdSeconds)
{
    static const QRegularExpression time(QStringLiteral("^(\\d{1,6}):([0-5]\\d):([0-5]\\d)(\\.\\d{1,9})?$"));
    const QRegularExpressionMatch match = time.match(sText.trimmed());
    if (!match.hasMatch())
        return false;
    *pdSeconds = match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60 + match.captured(3).toDouble()
        + (match.capturedLength(4) > 0 ? match.captured(4).toDouble() : 0.0);
    return true;
}

// Accepts the one tag and nothing around it but white space, then hands the time to setPosition().
// On each failing path an unknown ID takes precedence over what is wrong with the value.
ContentDirectory::Error ContentDirectory::updateObject(const QString &sObjectId, const QString &sNewTagValue)
{
    static const QRegularExpression position(
        QStringLiteral("^\\s*<upnp:lastPlaybackPosition>([^<]*)</upnp:lastPlaybackPosition>\\s*$"));
    const QRegularExpressionMatch match = position.match(sNewTagValue);
    if (!match.hasMatch()) {
        if (!m_objects.find(sObjectId))
            return NoSuchObject;
        // A value that names the tag but has the wrong shape is malformed; one that does not, such
        // as a dc:title element, is an attempt on a tag players may not change.
        return sNewTagValue.contains(QLatin1String("lastPlaybackPosition")) ? InvalidNewTagValue : ReadOnlyTag;
    }
    double dSeconds = 0;
    if (!parseTime(match.captured(1), &dSeconds))
        return m_objects.find(sObjectId) ? InvalidNewTagValue : NoSuchObject;
    return setPosition(sObjectId, dSeconds);
}

ContentDirectory::Error ContentDirectory::setPosition(const QString &sObjectId, double dSeconds)
{
    const ObjectTable::Entry *pEntry = m_objects.find(sObjectId);
    if (!pEntry)
        return NoSuchObject;
    // NaN passes the comparison with 0, as NaN < 0 is false, so isfinite() has to catch it.
    if (!std::isfinite(dSeconds) || dSeconds < 0)
        return InvalidArgs;
    switch (pEntry->kind) {
    case ObjectTable::Kind::Movie: {
        if (!m_sources.pMovies || !m_sources.pMovies->movie(pEntry->sTarget))
            return NoSuchObject;
        const QString sFolder = m_sources.sRootFolder + QLatin1Char('/') + pEntry->sTarget;
        // Read first and then written back, so that the fields not set here survive. bWatched is
        // only ever raised: going back to the start does not clear it.
        PlaybackPosition position = PlaybackPosition::read(sFolder);
        position.dSeconds = dSeconds;
        const double dDuration = PositionApiEndpoint::movieDuration(sFolder, m_sources.pCreator);
        // A duration of 0 means not known, and then no position marks the movie as watched.
        if (dDuration > 0 && dSeconds > PlaybackPosition::WatchedShare * dDuration)
            position.bWatched = true;
        return position.write(sFolder) ? NoError : CannotProcess;
    }
    case ObjectTable::Kind::File: {
        if (!m_sources.pPositions)
            return CannotProcess;
        // Stays 0 when there is no pFacts, and is passed to save() like that.
        double dDuration = 0;
        if (m_sources.pFacts) {
            const QFileInfo info(pEntry->sTarget);
            dDuration = m_sources.pFacts->facts(pEntry->sTarget, info.size(), info.lastModified().toMSecsSinceEpoch())
                            .dDuration;
        }
        return m_sources.pPositions->save(pEntry->sTarget, dSeconds, dDuration, QDateTime::currentMSecsSinceEpoch())
            ? NoError
            : CannotProcess;
    }
    // A container has no position. The kinds are named instead of using default, so that a
    // compiler can warn when a new kind is not handled.
    case ObjectTable::Kind::Root:
    case ObjectTable::Kind::Movies:
    case ObjectTable::Kind::Folders:
    case ObjectTable::Kind::Folder:
        break;
    }
    return InvalidArgs;
}
