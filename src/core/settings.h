#ifndef SETTINGS_H
#define SETTINGS_H

#include <QString>

// Settings keys, shared by every reader and writer of the settings store.
namespace SettingsKey {
inline constexpr char HostName[] = "hostname";
inline constexpr char Port[] = "port";
inline constexpr char Root[] = "root";
// Off by default: only clients on the local network are served.
inline constexpr char AllowRemote[] = "allowRemote";
// How many transcodes run at once; further ones wait in a queue.
inline constexpr char MaxTranscodes[] = "maxTranscodes";
// Creates are refused below this much free space on the root's disk (MB).
inline constexpr char MinFreeMB[] = "minFreeMB";
// How many movies may wait for a transcode; a create beyond that is refused.
inline constexpr char MaxQueued[] = "maxQueued";
// On by default: TVs and other UPnP AV players on the local network find the
// computer and play from it.
inline constexpr char Dlna[] = "dlna";
// The folders that UPnP AV players may browse (a list); the user's videos
// folder (homeStartFolder()) by default.
inline constexpr char DlnaFolders[] = "dlnaFolders";
}

// Half the processor cores, at least 1.
int defaultMaxTranscodes();
inline constexpr int DefaultMinFreeMB = 1024;
inline constexpr int DefaultMaxQueued = 16;

// The default port, stored as text.
inline constexpr char DefaultPort[] = "54340";

// "%1/.Brindlewick/Reelbeam/" under the home folder: the log folder.
QString logFolderPath();

// "%1/.Brindlewick/Reelbeam/Root" under the home folder: the default root.
QString defaultRootFolder();

// The two start folders that clients are offered: the user's movies folder
// and the folder where drives are mounted.
QString homeStartFolder();
QString drivesStartFolder();

#endif // SETTINGS_H
