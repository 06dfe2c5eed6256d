#ifndef STARTUP_H
#define STARTUP_H

#include <QString>
#include <QStringList>

// Settings keys, shared by every reader and writer of the settings store.
namespace SettingsKey {
inline constexpr char HostName[] = "hostname";
inline constexpr char Port[] = "port";
inline constexpr char Root[] = "root";
// Off by default: only clients on the local network are served.
inline constexpr char AllowRemote[] = "allowRemote";
}

// The default port, stored as text.
inline constexpr char DefaultPort[] = "54340";

// Sets organisation name, domain, application name and version, in that
// order. Must run before the first settings store is opened.
void setApplicationIdentity();

// "%1/.Brindlewick/Reelbeam/" under the home folder: the log folder.
QString logFolderPath();

// "%1/.Brindlewick/Reelbeam/Root" under the home folder: the default root.
QString defaultRootFolder();

// True when an argument equals "--verbose" exactly.
bool hasVerboseSwitch(const QStringList &arguments);

// Reads each setting with its default, writes it back and logs it.
void parseArgs(QStringList arguments);

#endif // STARTUP_H
