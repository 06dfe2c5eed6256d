#ifndef CREATEAPIENDPOINT_H
#define CREATEAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QString>

class CreateHandler;

// POST /api/movies with {"file": PATH, "preset": NAME}: starts a seekable
// transcode of the file with the preset (CreateHandler::createFromPreset).
// The page never sends a chain or a command. The create goes through the
// create handler, so that the same checks of the input apply as to the
// create command. 201 with the movie's name, its phones' playlist and the
// address the web player plays it from ("stream") once started. Only a
// file whose name has one of the video endings that /api/browse lists is
// taken (400 otherwise); 503 while the queue of waiting movies is full.
class CreateApiEndpoint : public Endpoint
{
public:
    static inline const QString NotVideoReason = QStringLiteral("Not a video file");

    CreateApiEndpoint(const QString &sRootFolder, CreateHandler *pCreator);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    QString m_sRootFolder;
    CreateHandler *m_pCreator;
};

#endif // CREATEAPIENDPOINT_H
