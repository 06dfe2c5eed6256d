/*
 * Works out default folders and the transcode limit anew on each call; none of the folders is
 * created here.
 */
#include "core/settings.h"

#include <QDir>
#include <QStandardPaths>
#include <QThread>

QString logFolderPath()
{
    return QStringLiteral("%1/.Brindlewick/Reelbeam/").arg(QDir::homePath());
}

QString defaultRootFolder()
{
    return logFolderPath() + QStringLiteral("Root");
}

QString homeStartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
}

QString drivesStartFolder()
{
    return QStringLiteral("/media");
}

int defaultMaxTranscodes()
{
    // The division rounds down: 7 threads give 3, and 1 gives 0, which qMax() raises to 1.
    return qMax(1, QThread::idealThreadCount() / 2);
}
