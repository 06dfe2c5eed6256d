/*
 * Fills the limits from the application's default QSettings store, raising counts that are too
 * low.
 */
#include "transcode/transcodesettings.h"

#include "core/settings.h"

#include <QSettings>

TranscodeSettings TranscodeSettings::fromSettings()
{
    const QSettings settings;
    TranscodeSettings result;
    result.sRootFolder = settings.value(SettingsKey::Root, QString()).toString();
    // A stored value that is no number converts to 0, so it gives 1 here, not the default.
    result.iMaxTranscodes = qMax(1, settings.value(SettingsKey::MaxTranscodes, defaultMaxTranscodes()).toInt());
    result.iMaxQueued = qMax(0, settings.value(SettingsKey::MaxQueued, DefaultMaxQueued).toInt());
    result.iMinFreeMB = settings.value(SettingsKey::MinFreeMB, DefaultMinFreeMB).toLongLong();
    return result;
}
