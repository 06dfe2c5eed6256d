/*
 * Answers with the list of movies as JSON, tagged so that a client can ask for it only when it has
 * changed. answer() waits for the catalogue's first scan, then conditional() compares the client's
 * tag with the current one and sends the list, a 304, or a held answer that ListingChanges ends.
 * listing() builds the body from entries kept per movie and returns the whole previous body when
 * nothing can have changed; tagOf() keeps the last tag in the same way. Requests and the change
 * checks share these caches, so what the listing depends on must be part of their conditions.
 */
#include "api/moviesapiendpoint.h"

#include "api/movieroutes.h"
#include "http/boundedwait.h"
#include "http/httprequest.h"
#include "library/filepositions.h"
#include "library/movie.h"
#include "library/moviefolder.h"
#include "library/moviecatalogue.h"
#include "library/playbackposition.h"
#include "transcode/moviestate.h"
#include "transcode/transcodequeue.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

// m_changes takes its tag through the same listing() and tagOf() as the requests, so a check finds
// what a request has just built. pCreator and pFilePositions may be null; listing() tests for
// both.
MoviesApiEndpoint::MoviesApiEndpoint(MovieCatalogue *pMovies, const TranscodeQueue *pCreator, const Clock *pClock,
                                     FilePositions *pFilePositions)
    : m_pMovies(pMovies)
    , m_pCreator(pCreator)
    , m_pClock(pClock)
    , m_pFilePositions(pFilePositions)
    , m_changes([this] { return tagOf(listing()); })
{
}

HttpAnswer MoviesApiEndpoint::answer(const HttpRequest &request)
{
    // The whole catalogue, once its first scan has ended.
    if (!m_pMovies->isScanned()) {
        // "wait" plays no part here: the first listing is sent as soon as the scan ends, or a 304
        // if the client already knows it. The request is copied, as the callback outlives this
        // call.
        return BoundedWait::once(false, m_pMovies, &MovieCatalogue::scanned, [this, request] {
            const QByteArray body = listing();
            return answerFor(body, tagOf(body), request.field("if-none-match").trimmed());
        });
    }
    return conditional(request);
}

HttpAnswer MoviesApiEndpoint::conditional(const HttpRequest &request)
{
    const QByteArray knownTag = request.field("if-none-match").trimmed();
    const QByteArray body = listing();
    const QByteArray tag = tagOf(body);
    // The header is compared as a whole with the one current tag. A client whose tag is out of
    // date is answered at once, even with wait=1; only one that is up to date can be held.
    if (knownTag != tag || request.queryField(QStringLiteral("wait")) != QLatin1String("1"))
        return answerFor(body, tag, knownTag);
    // Held until the listing changes, or for WaitMs.
    auto *pWait = new BoundedWait(WaitMs, [this, knownTag] {
        // Runs when the listing has changed and also when the time is over. It is built afresh, so
        // the comparison with the client's tag decides between 200 and 304.
        const QByteArray now = listing();
        return answerFor(now, tagOf(now), knownTag);
    }, m_pClock);
    pWait->finishOn(&m_changes, &ListingChanges::changed);
    // Starts the checks and keeps them going until pWait is destroyed; without it nobody counts as
    // waiting and changed() would not be emitted.
    m_changes.hold(pWait, tag);
    return HttpAnswer::pending(pWait);
}

QByteArray MoviesApiEndpoint::tagOf(const QByteArray &body) const
{
    // Sharing is tested first because it costs nothing: listing() returns its kept body as a
    // shared copy. A body that was rebuilt with the same text is compared byte by byte and keeps
    // its tag. Only a different one is hashed, and 32 of the 40 hex digits go between the quotes.
    if (!body.isSharedWith(m_taggedBody) && body != m_taggedBody) {
        m_lastTag = '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(32) + '"';
        m_taggedBody = body;
    }
    return m_lastTag;
}

HttpAnswer MoviesApiEndpoint::answerFor(const QByteArray &body, const QByteArray &tag, const QByteArray &knownTag)
{
    const HttpAnswer::Fields fields{{"ETag", tag}, {"Cache-Control", "no-store"}};
    // [rfc9110] 13.1.2: the listing as the client has it is not sent again.
    if (knownTag == tag)
        return HttpAnswer::standard(304, QByteArray(), QByteArray(), fields);
    return HttpAnswer::standard(200, "application/json", body, fields);
}

QByteArray MoviesApiEndpoint::listing() const
{
    // Drains the watches' reports first: a change made by anyone until now,
    // the server itself included, has a new generation.
    m_pMovies->updateMovies();
    const QStringList queued = m_pCreator ? m_pCreator->queuedFolders() : QStringList();
    const bool bQueueIdle = !m_pCreator || (m_pCreator->runningCount() == 0 && queued.isEmpty());
    const qint64 iFilePositionsMs = m_pFilePositions ? m_pFilePositions->lastChangeMs() : 0;
    const quint64 iGenerationNow = m_pMovies->lastChangeGeneration();
    // The previous body stands only if every entry in it could be kept, the queue neither runs nor
    // holds anything, and neither the catalogue nor the file positions have changed since. A
    // running movie's progress does not raise the generation, hence the queue's part in this.
    if (m_bAllKept && bQueueIdle && iGenerationNow == m_iListedGeneration && iFilePositionsMs == m_iListedFilePositionsMs)
        return m_listing;

    QStringList names = m_pMovies->movieNames();
    names.sort(Qt::CaseInsensitive);
    bool bAllKept = true;
    QList<QByteArray> entries;
    entries.reserve(names.size());
    for (const QString &sName : std::as_const(names)) {
        const Movie *pMovie = m_pMovies->movie(sName);
        if (!pMovie)
            continue;
        // A movie that the queue makes or holds is read each time: its
        // progress, made parts and place come from memory.
        const quint64 iGeneration = m_pMovies->changeGeneration(sName);
        const auto it = m_kept.constFind(sName);
        // Generation 0 never counts as the same, so such a movie is read on each build.
        const bool bSame = it != m_kept.cend() && iGeneration != 0 && it->iGeneration == iGeneration;
        const QString sFolder = bSame ? it->sFolder : pMovie->fileInfo().absoluteFilePath();
        // m_pCreator is used only when bQueueIdle is false, which already means that it is not
        // null.
        const bool bKeep = iGeneration != 0 && (bQueueIdle || (!m_pCreator->seekable(sFolder) && !queued.contains(sFolder)));
        if (bSame && bKeep) {
            entries << it->json;
            continue;
        }
        const QByteArray json = entry(sName, *pMovie);
        // An entry whose generation is the same but whose movie is now in the queue is dropped,
        // not just passed over. Otherwise, once the movie left the queue, the entry from before
        // would be taken up again if the generation had not moved.
        if (bKeep)
            m_kept.insert(sName, KeptEntry{iGeneration, sFolder, json});
        else
            m_kept.remove(sName);
        bAllKept = bAllKept && bKeep;
        entries << json;
    }
    // Movies that have gone.
    if (m_kept.size() > entries.size()) {
        const QSet<QString> present(names.cbegin(), names.cend());
        for (auto it = m_kept.begin(); it != m_kept.end();)
            it = present.contains(it.key()) ? std::next(it) : m_kept.erase(it);
    }

    // As QJsonDocument writes the whole object compactly: its keys in order,
    // the entries joined with commas.
    QByteArray body;
    if (m_pFilePositions) {
        body = QJsonDocument(QJsonObject{{QStringLiteral("filePositionsUpdated"), double(iFilePositionsMs)}})
                   .toJson(QJsonDocument::Compact);
        // The closing brace is taken off so that the object can go on: {"filePositionsUpdated":5}
        // becomes {"filePositionsUpdated":5, with "movies" to follow.
        body.chop(1);
        body += ',';
    } else {
        body = "{";
    }
    // 12 is the 10 bytes of "movies":[ with its quotes and the 2 of the closing ]}. One byte per
    // entry covers the commas: three entries need two.
    qsizetype iSize = body.size() + 12 + entries.size();
    for (const QByteArray &json : std::as_const(entries))
        iSize += json.size();
    body.reserve(iSize);
    body += "\"movies\":[";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0)
            body += ',';
        body += entries.at(i);
    }
    body += "]}";
    m_listing = body;
    m_bAllKept = bAllKept;
    // The values stored are those read before the entries were built, so a change counted in
    // between makes the next call build again.
    m_iListedGeneration = iGenerationNow;
    m_iListedFilePositionsMs = iFilePositionsMs;
    return body;
}

// Builds one movie's object from its record, the queue's state and the saved position. Every key
// is written for every movie, with null where there is no value, so a client need not test for
// missing keys.
QByteArray MoviesApiEndpoint::entry(const QString &sName, const Movie &record) const
{
    const MovieState state(record, m_pCreator);
    QJsonObject movie{
        {QStringLiteral("name"), sName},
        {QStringLiteral("state"), state.stateName()},
        {QStringLiteral("progress"), state.progress()},
        {QStringLiteral("duration"), state.duration()},
        {QStringLiteral("segments"), state.segments()},
        {QStringLiteral("playlist"), MovieFolder::playlistAddress(sName)},
    };
    // Only a null string means no failure; an empty one that is not null is sent as text. The
    // preset and the file below are null when merely empty.
    movie.insert(QStringLiteral("failure"), state.failure().isNull() ? QJsonValue() : QJsonValue(state.failure()));
    const PlaybackPosition position = PlaybackPosition::read(record.fileInfo().absoluteFilePath());
    movie.insert(QStringLiteral("position"), position.dSeconds);
    movie.insert(QStringLiteral("watched"), position.bWatched);
    // When it was last left: the order of the library's "Continue watching".
    movie.insert(QStringLiteral("positionUpdated"), position.iUpdatedMs > 0 ? QJsonValue(double(position.iUpdatedMs)) : QJsonValue());
    movie.insert(QStringLiteral("stream"), MovieRoutes::address(MovieRoutes::Stream, sName));
    QJsonArray made;
    for (const MovieState::Range &range : state.made())
        made.append(QJsonArray{range.first, range.second});
    movie.insert(QStringLiteral("made"), made);
    movie.insert(QStringLiteral("copies"), state.copies());
    movie.insert(QStringLiteral("master"), MovieRoutes::address(MovieRoutes::Master, sName));
    movie.insert(QStringLiteral("poster"), MovieRoutes::address(MovieRoutes::Poster, sName));
    movie.insert(QStringLiteral("thumbnails"),
                 state.hasThumbnails()
                     ? QJsonValue(MovieRoutes::address(MovieRoutes::Thumbnails, sName))
                     : QJsonValue());
    QJsonArray subtitles;
    for (const SubtitleTracks::Track &track : state.subtitles()) {
        subtitles.append(QJsonObject{{QStringLiteral("name"), track.sName},
                                     {QStringLiteral("language"), track.sLanguage}});
    }
    movie.insert(QStringLiteral("subtitles"), subtitles);
    // 0 is a valid audio index and only a negative one gives null, while a queue place counts from
    // 1 and 0 gives null.
    movie.insert(QStringLiteral("audio"), state.audio() >= 0 ? QJsonValue(state.audio()) : QJsonValue());
    movie.insert(QStringLiteral("preset"), state.preset().isEmpty() ? QJsonValue() : QJsonValue(state.preset()));
    movie.insert(QStringLiteral("file"), state.file().isEmpty() ? QJsonValue() : QJsonValue(state.file()));
    movie.insert(QStringLiteral("queuePlace"), state.queuePlace() > 0 ? QJsonValue(state.queuePlace()) : QJsonValue());
    // A complete movie goes along as one MP4: its address and size
    // (close to it until it is first made).
    const bool bComplete = state.state() == MovieState::State::Complete;
    movie.insert(QStringLiteral("download"), bComplete ? QJsonValue(MovieRoutes::address(MovieRoutes::Download, sName))
                                                       : QJsonValue());
    movie.insert(QStringLiteral("downloadBytes"), bComplete ? QJsonValue(double(state.downloadBytes())) : QJsonValue());
    movie.insert(QStringLiteral("downloadMade"), state.isDownloadMade());
    // A failed web movie can be made again, keeping what it has.
    movie.insert(QStringLiteral("retry"), state.state() == MovieState::State::Failed && state.isSeekable()
                                              ? QJsonValue(MovieRoutes::address(MovieRoutes::Retry, sName))
                                              : QJsonValue());
    return QJsonDocument(movie).toJson(QJsonDocument::Compact);
}
