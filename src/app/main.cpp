#include "app/signalquitter.h"
#include "app/startup.h"
#include "core/logger.h"
#include "service/reelbeam.h"
#include "transcode/vlcencoder.h"
#include "ui/maindialog.h"

#include <QApplication>
#include <memory>

int main(int argc, char *argv[])
{
    auto app = std::make_unique<QApplication>(argc, argv);

    const int iLevel = hasVerboseSwitch(QCoreApplication::arguments()) ? 0 : 1;
    Logger::setInstance(new Logger(iLevel, logFolderPath()));
    Logger::info(QStringLiteral("Reelbeam Client Started"));

    setApplicationIdentity();
    Logger::info(QStringLiteral("  Version %1").arg(QCoreApplication::applicationVersion()));
    Logger::info(QStringLiteral("  Beta"));

    parseArgs(QCoreApplication::arguments());

    if (!VLCEncoder::hasSystemValidVLC()) {
        app.reset();
        return 1;
    }

    // SIGTERM, SIGINT and SIGHUP end the loop like the Quit button does.
    SignalQuitter signalQuitter;

    auto pReelbeam = std::make_unique<Reelbeam>(nullptr);
    auto pDialog = std::make_unique<MainDialog>(pReelbeam.get());
    pDialog->show();
    pReelbeam->slotStartService();

    const int iExitCode = app->exec();

    pReelbeam->slotStopService();
    Logger::setInstance(nullptr);

    // Teardown order: dialog, controller (with its server and advertiser),
    // application object.
    pDialog.reset();
    pReelbeam.reset();
    app.reset();
    return iExitCode;
}
