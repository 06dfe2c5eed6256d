/*
 * Reduces the arguments to one action and two flags, and supplies the help and version texts.
 * Nothing is printed and the program is not ended here; that is left to the caller. The help text
 * is written by hand, apart from the descriptions given to the parser, so a new option has to be
 * entered in both.
 */
#include "app/commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// Shared by the declarations and the isSet() lookups, which must use the same names.
const QString kVerbose = QStringLiteral("verbose");
const QString kHeadless = QStringLiteral("headless");
const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");

void describeOptions(QCommandLineParser &parser)
{
    parser.addOption({kVerbose, QStringLiteral("Write debug lines to the log and the console.")});
    parser.addOption({kHeadless, QStringLiteral("Run without a window or tray icon, for example as a service.")});
    // Declared as an ordinary option: parse() only records it, and the constructor picks the
    // action. The short and long names are one option, so isSet(kHelp) is true for "-h" as well.
    parser.addOption({{QStringLiteral("h"), kHelp}, QStringLiteral("Show this help and exit.")});
    parser.addOption({{QStringLiteral("v"), kVersion}, QStringLiteral("Show the version and exit.")});
}

} // namespace

CommandLine::CommandLine(const QStringList &arguments)
    : m_action(Action::Run)
    , m_bVerbose(false)
    , m_bHeadless(false)
{
    QCommandLineParser parser;
    describeOptions(parser);
    // parse() reports an error where process() would print it and exit. It takes the first
    // argument as the program's name, so the list must include that.
    if (!parser.parse(arguments)) {
        m_action = Action::Fail;
        m_sError = parser.errorText();
        return;
    }
    // Only the first stray argument is named: "reelbeam film.mkv --headless" fails with
    // "Unexpected argument 'film.mkv'." and leaves both flags false.
    if (!parser.positionalArguments().isEmpty()) {
        m_action = Action::Fail;
        m_sError = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return;
    }
    m_bVerbose = parser.isSet(kVerbose);
    m_bHeadless = parser.isSet(kHeadless);
    // Help wins when both are given, so "-v -h" shows the help. An unknown option beside them has
    // already ended in Fail above.
    if (parser.isSet(kHelp))
        m_action = Action::ShowHelp;
    else if (parser.isSet(kVersion))
        m_action = Action::ShowVersion;
}

QString CommandLine::helpText()
{
    return QStringLiteral(
        "Usage: reelbeam [options]\n"
        "Reelbeam serves the movies of a folder to phones on the local network: they find it through\n"
        "Zeroconf, browse folders, have VLC transcode videos to HTTP Live Streaming, and play them.\n"
        "\n"
        "Options:\n"
        "  --verbose    Write debug lines to the log and the console.\n"
        "  --headless   Run without a window or tray icon, for example as a service.\n"
        "  -h, --help   Show this help and exit.\n"
        "  -v, --version  Show the version and exit.\n"
        "\n"
        "Phones find this computer by name through avahi-daemon (Zeroconf). Without it they can still open\n"
        "the web player at the address that the log prints at start (\"WEB player at http://...\"; on a\n"
        "terminal also as a QR code); start the daemon with \"sudo systemctl enable --now avahi-daemon\".\n"
        "\n"
        "Settings: ~/.config/Brindlewick/Reelbeam.conf   Log: ~/.Brindlewick/Reelbeam/Reelbeam.log\n");
}

QString CommandLine::versionText()
{
    // Read at the time of the call, so the application's version must have been set by then.
    return QStringLiteral("Reelbeam %1\n").arg(QCoreApplication::applicationVersion());
}
