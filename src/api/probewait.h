#ifndef PROBEWAIT_H
#define PROBEWAIT_H

#include "http/pendinganswer.h"
#include "media/mediaprobe.h"

#include <QFutureWatcher>

#include <functional>

// Holds an answer that needs to know what a video file holds: libavformat
// reads the file off the event loop (within MediaProbe's time limit), so
// that a slow disk holds up no other client. The connection owns it; a
// client that leaves ends the wait, and the probe's result is dropped.
class ProbeWait : public PendingAnswer
{
    Q_OBJECT

public:
    using Answer = std::function<HttpAnswer(const MediaProbe::Info &info)>;

    ProbeWait(const QString &sFile, const Answer &answer);

private:
    QFutureWatcher<MediaProbe::Info> m_watcher;
    Answer m_answer;
};

#endif // PROBEWAIT_H
