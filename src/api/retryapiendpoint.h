#ifndef RETRYAPIENDPOINT_H
#define RETRYAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QString>

class TranscodeQueue;

// POST /api/movies/NAME/retry: makes a failed web movie again, keeping every
// segment it has (TranscodeQueue::retry). 202 with the movie's name and
// whether it runs or waits for its slot; 404 when there is no such movie,
// 409 when it has not failed or is a phone's movie, which cannot be taken up
// halfway, 404 when its input is gone, 507 when the disk is short of space.
class RetryApiEndpoint : public Endpoint
{
public:
    RetryApiEndpoint(const QString &sRootFolder, TranscodeQueue *pCreator);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    QString m_sRootFolder;
    TranscodeQueue *m_pCreator;
};

#endif // RETRYAPIENDPOINT_H
