#ifndef PRESETSAPIENDPOINT_H
#define PRESETSAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"
#include "media/mediaprobe.h"

// GET /api/presets: the named transcodes that POST /api/movies takes. With
// "?file=PATH" each says whether it would copy that file's streams
// ("copies": Original, for H.264 video with AAC or MP3 audio); the file is
// probed off the event loop. A path is taken by MediaPath's rules: one
// that is not absolute and clean or holds a control character gets 400; a
// file that browse would not list, or that is not a video that can be
// read, copies with no preset (still 200). Without
// a file, "copies" is false for every preset.
class PresetsApiEndpoint : public Endpoint
{
public:
    HttpAnswer answer(const HttpRequest &request) override;

    // The list, each preset's "copies" for a file of that kind.
    static HttpAnswer listing(const MediaProbe::Info &info);
};

#endif // PRESETSAPIENDPOINT_H
