#ifndef FILEPOSITIONSAPIENDPOINT_H
#define FILEPOSITIONSAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

class FilePositions;

// Where the web player left the video files it plays as they are
// (FilePositions):
// - PUT /api/file/position?file=PATH with {"position": SECONDS,
//   "duration": SECONDS}: 204; the path by MediaPath's rules, 400 for a body
//   that is not an object with finite seconds, zero or more;
// - GET /api/positions: {"files": [{"file", "position", "duration",
//   "watched", "updated"}]}, the files still as they were, newest first.
class FilePositionsApiEndpoint : public Endpoint
{
public:
    explicit FilePositionsApiEndpoint(FilePositions *pPositions);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    HttpAnswer save(const HttpRequest &request);
    HttpAnswer listing();

    FilePositions *m_pPositions;
};

#endif // FILEPOSITIONSAPIENDPOINT_H
