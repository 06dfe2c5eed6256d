#ifndef TRANSCODESETTINGS_H
#define TRANSCODESETTINGS_H

#include "confined/confinedprocess.h"
#include "core/settings.h"

#include <QString>

// Everything the transcode layer is told from outside: the root folder that
// movies are made in and every limit of its transcodes. The transcode queue
// and the encoders take it at construction and never read the settings file
// themselves; tests set the fields they need.
struct TranscodeSettings
{
    // How long a running transcode's output may stay the same size before
    // it is stopped as failed.
    static constexpr int DefaultNoProgressMs = 60000;
    // How often the free disk space is looked at while transcodes run.
    static constexpr int DefaultDiskCheckIntervalMs = 5000;
    // The limits of the processes (ConfinedProcess).
    static constexpr int DefaultProcessTimeoutMs = ConfinedProcess::DefaultProcessTimeoutMs;
    static constexpr int DefaultShutdownGraceMs = ConfinedProcess::DefaultShutdownGraceMs;

    QString sRootFolder;
    // How many transcodes run at once (at least 1); further ones wait.
    int iMaxTranscodes = defaultMaxTranscodes();
    // How many movies may wait for a transcode; a create beyond is refused.
    int iMaxQueued = DefaultMaxQueued;
    // Creates are refused below this much free space on the root's disk, and
    // running transcodes are stopped below a quarter of it.
    qint64 iMinFreeMB = DefaultMinFreeMB;
    int iNoProgressMs = DefaultNoProgressMs;
    int iDiskCheckIntervalMs = DefaultDiskCheckIntervalMs;
    int iProcessTimeoutMs = DefaultProcessTimeoutMs;
    int iShutdownGraceMs = DefaultShutdownGraceMs;
    // The Landlock ABI transcodes are confined with: -1 for what the kernel
    // offers, 0 to run them unconfined as on a kernel without Landlock.
    int iLandlockAbi = -1;

    // Reads the settings file once: its root folder, maxTranscodes,
    // maxQueued and minFreeMB, each with its default where it is not set;
    // the other limits are the defaults above.
    static TranscodeSettings fromSettings();
};

#endif // TRANSCODESETTINGS_H
