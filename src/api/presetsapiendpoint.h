#ifndef PRESETSAPIENDPOINT_H
#define PRESETSAPIENDPOINT_H

#include "http/endpoint.h"

// GET /api/presets: the named transcodes that POST /api/movies takes.
class PresetsApiEndpoint : public Endpoint
{
public:
    void respond(const HttpRequest &request, QTcpSocket *pSocket) override;
};

#endif // PRESETSAPIENDPOINT_H
