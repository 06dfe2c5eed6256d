#include "transcode/moviestate.h"

#include "library/filestamp.h"
#include "library/movie.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"
#include "library/segmentplan.h"
#include "library/transcodestate.h"
#include "transcode/transcodequeue.h"
#include "transcode/presets.h"
#include "transcode/seekabletranscode.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <fcntl.h>

namespace {

// A web movie's plan, read again only once its whole.m3u8 has changed: a
// listing of many movies reads no plan that it has read before. The plan
// is written once, whole, under its name, so a new one is a new file.
// Listings are made on the event loop only.
SegmentPlan movieStatePlan(const QString &sFolder)
{
    struct Cached
    {
        FileStamp stamp;
        SegmentPlan plan;
    };
    static QHash<QString, Cached> cache;
    const FileStamp stamp = FileStamp::of(AT_FDCWD, QFile::encodeName(MovieFiles::path(sFolder, MovieFiles::WholePlaylist)));
    if (!stamp.exists()) {
        cache.remove(sFolder);
        return SegmentPlan();
    }
    const auto it = cache.constFind(sFolder);
    if (it != cache.constEnd() && it->stamp == stamp)
        return it->plan;
    const SegmentPlan plan = SegmentPlan::read(sFolder);
    cache.insert(sFolder, Cached{stamp, plan});
    return plan;
}

} // namespace

MovieState::MovieState(const Movie &movie, const TranscodeQueue *pCreator)
    : m_state(State::Transcoding)
    , m_dProgress(0)
    , m_iSegments(int(movie.playlist().count(MovieFolder::SegmentPrefix)))
{
    const QString sFolder = movie.fileInfo().absoluteFilePath();
    m_dDuration = TranscodeState::duration(sFolder);
    m_sFailure = TranscodeState::failure(sFolder);
    readSeekable(sFolder, pCreator);
    if (!m_bSeekable) {
        const double dListed = TranscodeState::listedSeconds(movie.playlist());
        if (dListed > 0)
            m_made = {Range(0, dListed)};
    }
    // A failure wins over the end marker: VLC ends its playlist properly
    // also when it is stopped halfway.
    if (movie.status() == Movie::CompleteStatus && m_sFailure.isNull()) {
        m_state = State::Complete;
        m_dProgress = 1;
        return;
    }
    // A retried movie shows why it failed until the retry has made it.
    const SeekableTranscode *pTranscode = pCreator ? pCreator->seekable(sFolder) : nullptr;
    if (pTranscode && !pTranscode->hasEnded())
        m_sFailure = pTranscode->shownFailure();
    else if (!m_sFailure.isNull())
        m_state = State::Failed;
    if (m_state != State::Failed && pCreator) {
        m_iQueuePlace = int(pCreator->queuedFolders().indexOf(sFolder)) + 1;
        if (m_iQueuePlace > 0)
            m_state = State::Queued;
    }
    if (!m_bSeekable) {
        m_dProgress = TranscodeState::progress(movie.playlist(), m_dDuration);
        return;
    }
    double dMade = 0;
    for (const Range &range : std::as_const(m_made))
        dMade += range.second - range.first;
    m_dProgress = m_dDuration > 0 ? qBound(0.0, dMade / m_dDuration, 1.0) : 0;
}

// The plan of a web movie comes from its running transcode, or from the
// whole movie's playlist in its folder once that has ended.
void MovieState::readSeekable(const QString &sFolder, const TranscodeQueue *pCreator)
{
    const SeekableTranscode *pTranscode = pCreator ? pCreator->seekable(sFolder) : nullptr;
    SegmentPlan plan = pTranscode ? pTranscode->plan() : SegmentPlan();
    if (plan.isEmpty())
        plan = movieStatePlan(sFolder);
    m_bSeekable = pTranscode || !plan.isEmpty() || MovieFiles::isWebMovie(sFolder);
    if (!m_bSeekable)
        return;
    if (m_dDuration <= 0)
        m_dDuration = plan.totalSeconds();
    m_subtitles = SubtitleTracks::read(sFolder);

    // One listing of the folder rather than a look-up per segment; only
    // regular files, as only those are served.
    const QStringList names = QDir(sFolder).entryList(QDir::Files | QDir::NoSymLinks);
    const QSet<QString> files(names.cbegin(), names.cend());
    m_bThumbnails = files.contains(MovieFiles::Thumbnails);
    m_iSegments = 0;
    double dStart = 0;
    for (int i = 0; i < plan.count(); ++i) {
        const double dEnd = dStart + plan.duration(i);
        if (files.contains(MovieFiles::segment(i))) {
            ++m_iSegments;
            if (!m_made.isEmpty() && qFuzzyCompare(1 + m_made.last().second, 1 + dStart))
                m_made.last().second = dEnd;
            else
                m_made.append(Range(dStart, dEnd));
        }
        dStart = dEnd;
    }

    // params.txt: the preset and the chosen audio stream.
    const MovieFolder::Params params = MovieFolder::params(sFolder);
    m_iAudio = params.iAudio;
    m_sPreset = params.sPreset;
    m_sFile = params.sFile;
    // The running transcode knows whether it copies. Afterwards the plan
    // tells: an encoded movie's segments are all SegmentSeconds long but the
    // last, a copy's follow the input's key frames, CopySegmentSeconds apart
    // at least.
    if (pTranscode && pTranscode->isPlanned()) {
        m_bCopies = pTranscode->copies();
        return;
    }
    m_bCopies = Presets::find(params.sPreset).bOriginal && plan.count() > 0
        && plan.duration(0) > Presets::SegmentSeconds + 0.001;
}

QString MovieState::stateName() const
{
    switch (m_state) {
    case State::Queued:
        return QStringLiteral("queued");
    case State::Transcoding:
        return QStringLiteral("transcoding");
    case State::Complete:
        return QStringLiteral("complete");
    case State::Failed:
        return QStringLiteral("failed");
    }
    return QString();
}
