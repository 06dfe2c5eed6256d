#ifndef SIDECARAPIENDPOINT_H
#define SIDECARAPIENDPOINT_H

#include "dlna/sharedfolders.h"
#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QByteArray>
#include <QString>

// GET /api/sidecar?file=VIDEO&n=N: the Nth subtitle file beside a video
// (SidecarSubtitles' order), for the UPnP AV listing's subtitle addresses.
// Only SubRip and WebVTT files of a video that Browse would list and that
// lies in a shared folder are served; everything else is refused as
// /api/file refuses it, or as a missing file (404).
class SidecarApiEndpoint : public Endpoint
{
public:
    explicit SidecarApiEndpoint(const QStringList &sharedFolders);

    HttpAnswer answer(const HttpRequest &request) override;

    // The address of a video's Nth sidecar below a server's base address.
    static QString address(const QString &sBaseUrl, const QString &sVideo, int iIndex);

private:
    SharedFolders m_shared;
};

#endif // SIDECARAPIENDPOINT_H
