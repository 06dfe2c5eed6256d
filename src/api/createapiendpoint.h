#ifndef CREATEAPIENDPOINT_H
#define CREATEAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QString>

class TranscodeQueue;

// POST /api/movies with {"file": PATH, "preset": NAME}: starts a seekable
// transcode of the file with the preset (TranscodeQueue::createFromPreset).
// The page never sends a chain or a command. The create goes through the
// transcode queue, so that the same checks of the input apply as to the
// create command. 201 with the movie's name, its phones' playlist and the
// address the web player plays it from ("stream") once started. Only a
// file whose name has one of the video endings that /api/browse lists is
// taken (400 otherwise); 503 while the queue of waiting movies is full.
//
// Two optional fields choose among the input's streams: "audio", the index
// in the file of the audio stream the movie gets (else the file's default),
// and "burnSubtitle", the index of a picture subtitle stream drawn into the
// picture. Each is a whole number from 0 to MaxStreamIndex (or null, as if
// absent; 400 otherwise). When one is given the file is probed first, off
// the event loop, and an index that is not such a stream of the file gets
// 400 before any folder is made. Without them nothing is probed here.
class CreateApiEndpoint : public Endpoint
{
public:
    // libavformat keeps its stream count in an int; no file has this many.
    static constexpr int MaxStreamIndex = 65535;

    CreateApiEndpoint(const QString &sRootFolder, TranscodeQueue *pCreator);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    // Starts the movie, and the answer that says so or why not.
    HttpAnswer create(const QString &sFile, const QString &sPreset, int iAudio, int iBurnSubtitle) const;

    QString m_sRootFolder;
    TranscodeQueue *m_pCreator;
};

#endif // CREATEAPIENDPOINT_H
