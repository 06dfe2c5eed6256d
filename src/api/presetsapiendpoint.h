#ifndef PRESETSAPIENDPOINT_H
#define PRESETSAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

// GET /api/presets: the named transcodes that POST /api/movies takes.
class PresetsApiEndpoint : public Endpoint
{
public:
    HttpAnswer answer(const HttpRequest &request) override;
};

#endif // PRESETSAPIENDPOINT_H
