#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QString>
#include <QStringList>

// The program's command line: --verbose, --headless, --help and --version.
// Read before any application object exists, because --headless decides
// which one is made.
class CommandLine
{
public:
    enum class Action { Run, ShowHelp, ShowVersion, Fail };

    explicit CommandLine(const QStringList &arguments);

    Action action() const { return m_action; }
    bool verbose() const { return m_bVerbose; }
    bool headless() const { return m_bHeadless; }
    // For Fail: what was wrong, for the console.
    QString error() const { return m_sError; }

    static QString helpText();
    static QString versionText();

    // The exit code of a command line that cannot be run.
    static constexpr int UsageExitCode = 2;

private:
    Action m_action;
    bool m_bVerbose;
    bool m_bHeadless;
    QString m_sError;
};

#endif // COMMANDLINE_H
