#ifndef DLNASETTINGS_H
#define DLNASETTINGS_H

#include <QString>
#include <QStringList>

// What the UPnP AV media server is told when it starts, read from the
// settings file once (fromSettings()).
struct DlnaSettings
{
    // Off unless the settings file says otherwise (on by default there), so
    // that a server started with hand-made settings announces nothing.
    bool bEnabled = false;
    // The name players show: "Reelbeam on HOST".
    QString sFriendlyName;
    // "uuid:...": the same for the same computer name and root folder, so
    // that a TV knows the server again after a restart.
    QString sUdn;
    // The folders players may browse.
    QStringList sharedFolders;
    // Serve peers outside the local network too (the allowRemote setting).
    bool bAllowRemote = false;

    static DlnaSettings fromSettings();
    // The stable "uuid:..." of a computer name and root folder.
    static QString udnFor(const QString &sHostName, const QString &sRootFolder);
};

#endif // DLNASETTINGS_H
