#ifndef DELETEAPIENDPOINT_H
#define DELETEAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QString>

class TranscodeQueue;

// DELETE /api/movies/NAME: ends the movie's transcode, if one runs, and
// removes its folder, as the delete command does; only a plain name of a
// folder directly below the root is taken. 404 when there is no such movie.
class DeleteApiEndpoint : public Endpoint
{
public:
    DeleteApiEndpoint(const QString &sRootFolder, TranscodeQueue *pCreator);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    QString m_sRootFolder;
    TranscodeQueue *m_pCreator;
};

#endif // DELETEAPIENDPOINT_H
