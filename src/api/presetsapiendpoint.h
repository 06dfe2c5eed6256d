#ifndef PRESETSAPIENDPOINT_H
#define PRESETSAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"
#include "transcode/mediaprobe.h"

// GET /api/presets: the named transcodes that POST /api/movies takes. With
// "?file=PATH" each says whether it would copy that file's streams
// ("copies": Original, for H.264 video with AAC or MP3 audio); the file is
// probed off the event loop. A path is taken as /api/browse takes one
// (absolute, clean, no control character: 400 otherwise); a file that is
// not a video that can be read copies with no preset (still 200). Without
// a file, "copies" is false for every preset.
class PresetsApiEndpoint : public Endpoint
{
public:
    HttpAnswer answer(const HttpRequest &request) override;

    // The list, each preset's "copies" for a file of that kind.
    static HttpAnswer listing(const MediaProbe::Info &info);
};

#endif // PRESETSAPIENDPOINT_H
