#ifndef SERVERSETTINGS_H
#define SERVERSETTINGS_H

#include "dlna/dlnasettings.h"
#include "http/httpsettings.h"
#include "transcode/transcodesettings.h"

#include <QString>

// Everything the served side depends on, built once from the settings file
// when the service starts, and handed to each part as its own settings.
struct ServerSettings
{
    // 0 lets the system choose.
    quint16 iPort = 0;
    QString sRootFolder;
    HttpSettings http;
    TranscodeSettings transcode;
    DlnaSettings dlna;
    // The longest that a playlist answer waits for a transcode's first segment.
    int iPlaylistMaxWaitMs = 30000;

    // A port above 65535 is cut to its low 16 bits; one that is not a
    // number is 0.
    static ServerSettings fromSettings();
};

#endif // SERVERSETTINGS_H
