#include "app/commandline.h"
#include "app/signalquitter.h"
#include "app/startup.h"
#include "confined/processgroupguard.h"
#include "core/logger.h"
#include "service/reelbeam.h"
#include "service/startuptimes.h"
#include "transcode/vlcencoder.h"
#include "ui/maindialog.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine(arguments);
    switch (commandLine.action()) {
    case CommandLine::Action::Fail:
        std::fprintf(stderr, "reelbeam: %s\nTry 'reelbeam --help'.\n", qPrintable(commandLine.error()));
        return CommandLine::UsageExitCode;
    case CommandLine::Action::ShowHelp:
        std::fputs(qPrintable(CommandLine::helpText()), stdout);
        return 0;
    case CommandLine::Action::ShowVersion:
        setApplicationIdentity();
        std::fputs(qPrintable(CommandLine::versionText()), stdout);
        return 0;
    case CommandLine::Action::Run:
        break;
    }

    // Before any thread: the guard is forked from a process with one.
    ProcessGroupGuard::start();

    // Headless, no GUI platform is loaded at all: no window, no tray icon,
    // and nothing on the console but the log.
    std::unique_ptr<QCoreApplication> app;
    if (commandLine.headless())
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);

    const int iLevel = commandLine.verbose() ? 0 : 1;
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
    StartupTimes::mark(QStringLiteral("VLC checked"));

    // SIGTERM, SIGINT and SIGHUP end the loop like the Quit button does.
    SignalQuitter signalQuitter;

    auto pReelbeam = std::make_unique<Reelbeam>(nullptr);
    std::unique_ptr<MainDialog> pDialog;
    if (!commandLine.headless()) {
        pDialog = std::make_unique<MainDialog>(pReelbeam.get());
        pDialog->show();
    }
    pReelbeam->slotStartService();
    if (commandLine.headless() && pReelbeam->m_bIsRunning)
        showWebPlayerCode();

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
