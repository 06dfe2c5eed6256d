#ifndef SUBTITLEWAIT_H
#define SUBTITLEWAIT_H

#include "http/pendinganswer.h"

#include <QPointer>
#include <QTimer>

#include <functional>

class SeekableTranscode;

// Holds the answer to the web player's request for a subtitle track's
// WebVTT file while its transcode is still making the tracks: it is asked
// for once the transcode reports them done (subtitlesReady()), ends or
// goes, or the bound passes, whichever comes first. The connection owns
// it, so a client that leaves ends the wait.
class SubtitleWait : public PendingAnswer
{
    Q_OBJECT

public:
    // The tracks are made by one pass over the input's packets, which
    // reads far faster than it plays.
    static constexpr int DefaultMaxWaitMs = 20000;

    using Answer = std::function<HttpAnswer()>;

    SubtitleWait(SeekableTranscode *pTranscode, int iMaxWaitMs, const Answer &answer);

private:
    void finish();

    QPointer<SeekableTranscode> m_pTranscode;
    Answer m_answer;
    QTimer m_timer;
    bool m_bFinished = false;
};

#endif // SUBTITLEWAIT_H
