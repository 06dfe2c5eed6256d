// Runs one transcode with the encoder and exits once it has ended:
//
//   encodeonce INPUT MOVIE_FOLDER CHAIN LOG_FOLDER [--unconfined]
//
// Every log line goes to LOG_FOLDER/Reelbeam.log. --unconfined runs the
// transcode as on a kernel without Landlock. The exit code is 0 once the
// transcode has ended, 1 for wrong arguments, 2 when it did not start.
#include "core/logger.h"
#include "transcode/transcodesettings.h"
#include "transcode/vlcencoder.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool bUnconfined = arguments.removeAll(QStringLiteral("--unconfined")) > 0;
    if (arguments.size() != 4)
        return 1;

    Logger::setInstance(new Logger(0, arguments.at(3)));
    // ABI 0: no ruleset; -1: the kernel's Landlock.
    auto *pEncoder = new VLCEncoder(nullptr, TranscodeSettings::DefaultProcessTimeoutMs,
                                    TranscodeSettings::DefaultShutdownGraceMs, bUnconfined ? 0 : -1);
    QObject::connect(pEncoder, &QObject::destroyed, &app, &QCoreApplication::quit);
    const int iExit = pEncoder->startEncoding(arguments.at(0), arguments.at(1), arguments.at(2)) ? app.exec() : 2;
    Logger::setInstance(nullptr);
    return iExit;
}
