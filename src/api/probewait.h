#ifndef PROBEWAIT_H
#define PROBEWAIT_H

#include "http/boundedwait.h"
#include "media/mediaprobe.h"

#include <QFutureWatcher>

// Holds an answer that needs to know what a video file holds: libavformat
// reads the file off the event loop (within MediaProbe's time limit), so
// that a slow disk holds up no other client. Its bound is the probe's own;
// a client that leaves ends the wait, and the probe's result is dropped.
class ProbeWait : public BoundedWait
{
    Q_OBJECT

public:
    using InfoAnswer = std::function<HttpAnswer(const MediaProbe::Info &info)>;

    ProbeWait(const QString &sFile, const InfoAnswer &answer);

private:
    QFutureWatcher<MediaProbe::Info> m_watcher;
};

#endif // PROBEWAIT_H
