#ifndef FILEAPIENDPOINT_H
#define FILEAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QByteArray>
#include <QString>

// GET /api/file?file=PATH: a video file that Browse lists, as it is, for a
// browser that plays it without a transcode: by MediaPath's rules (400, or
// 404 for a missing file, each with its reason), whole or in byte ranges
// with its validators (RangedFile), typed by its ending.
class FileApiEndpoint : public Endpoint
{
public:
    HttpAnswer answer(const HttpRequest &request) override;

    // The Content-Type of a video file by its ending; "application/octet-stream"
    // for one without a type of its own here.
    static QByteArray contentType(const QString &sName);
};

#endif // FILEAPIENDPOINT_H
