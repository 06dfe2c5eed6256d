#ifndef BROWSEAPIENDPOINT_H
#define BROWSEAPIENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QString>

// GET /api/browse?dir=PATH: the folders and video files of one folder, as
// strict JSON, for the web player's Browse page. Without "dir", the two
// start folders that phones are offered (home and drives). The folder is
// walked as the browse command walks it; a path that is not absolute, not
// clean, or holds a control character is refused.
class BrowseApiEndpoint : public Endpoint
{
public:
    HttpAnswer answer(const HttpRequest &request) override;

    // True for a file name whose extension is a video container's.
    static bool isVideoName(const QString &sName);
};

#endif // BROWSEAPIENDPOINT_H
