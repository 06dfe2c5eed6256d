#include "transcode/moviestate.h"

#include "library/movie.h"
#include "library/moviefolder.h"
#include "library/transcodestate.h"
#include "transcode/createhandler.h"

MovieState::MovieState(const Movie &movie, const CreateHandler *pCreator)
    : m_state(State::Transcoding)
    , m_dProgress(0)
    , m_iSegments(int(movie.m_sPlaylist.count(MovieFolder::SegmentPrefix)))
{
    const QString sFolder = movie.m_fileInfo.absoluteFilePath();
    m_dDuration = TranscodeState::duration(sFolder);
    m_sFailure = TranscodeState::failure(sFolder);
    // A failure wins over the end marker: VLC ends its playlist properly
    // also when it is stopped halfway.
    if (movie.m_sStatus == Movie::CompleteStatus && m_sFailure.isNull()) {
        m_state = State::Complete;
        m_dProgress = 1;
        return;
    }
    if (!m_sFailure.isNull())
        m_state = State::Failed;
    else if (pCreator && pCreator->queuedFolders().contains(sFolder))
        m_state = State::Queued;
    m_dProgress = TranscodeState::progress(movie.m_sPlaylist, m_dDuration);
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
