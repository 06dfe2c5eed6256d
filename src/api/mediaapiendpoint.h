#ifndef MEDIAAPIENDPOINT_H
#define MEDIAAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"
#include "media/mediaprobe.h"

#include <QString>

// GET /api/media?file=PATH: what a video file holds, for the web page's
// create panel: its duration, its video's codec and size, every audio and
// subtitle stream (index in the file, codec, language, title, channels,
// default, picture or text), the subtitle files beside it, whether
// Original would copy it, and for playing it as it is its type as a browser
// names it ("browserType", null when none plays it) and its address. The path follows MediaPath's rules (400, or 404
// for a missing file, each with its reason); the file is probed off the
// event loop, and one in which no video can be read gets 415 "Not a video
// file".
class MediaApiEndpoint : public Endpoint
{
public:
    HttpAnswer answer(const HttpRequest &request) override;

    // The answer for the probe of sFile.
    static HttpAnswer description(const QString &sFile, const MediaProbe::Info &info);
};

#endif // MEDIAAPIENDPOINT_H
