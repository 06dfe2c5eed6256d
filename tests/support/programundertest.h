#ifndef PROGRAMUNDERTEST_H
#define PROGRAMUNDERTEST_H

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The built program, run as the user runs it: with a HOME of its own that
// holds its settings, and as the unprivileged test account when the tests
// run as root (it runs VLC, which refuses root). Everything it touches lies
// in one temporary work folder that is handed over to the account.
class ProgramUnderTest
{
public:
    ProgramUnderTest();
    // Quits the program (SIGTERM) if it still runs, and waits for it.
    ~ProgramUnderTest();

    QString workFolder() const { return m_work.path(); }
    QString home() const;
    // The root setting's folder (created).
    QString root() const;
    // A free port chosen at construction; the port setting.
    quint16 port() const { return m_iPort; }
    // The movie of this name as GET /api/movies lists it; empty when it is
    // not listed.
    QJsonObject apiMovie(const QString &sName) const;

    // Settings written before the start; hostname, port and root have
    // defaults ("program-test", port(), root()). A null value leaves the key
    // out, so that the program applies its own default.
    void setSetting(const QString &sKey, const QString &sValue);
    // Leaves the settings file and its folder read-only for the program.
    void setSettingsReadOnly(bool bReadOnly) { m_bSettingsReadOnly = bReadOnly; }
    // The program's environment: the test's own, with HOME and the XDG
    // folders inside home() and the offscreen platform.
    QProcessEnvironment &environment() { return m_environment; }

    // Runs the program on a terminal of its own (a pseudo-terminal through
    // script(1)), as a person starts it from a shell; output() then holds
    // what the terminal showed, line ends as "\r\n".
    void setTerminal(bool bTerminal) { m_bTerminal = bTerminal; }
    bool start(const QStringList &arguments = {});
    // True once the test page is served; false if the program ended first.
    bool waitUntilAnswering(int iTimeoutMs = 90000);
    // SIGTERM, then waits; true when it ended by itself with exit code 0.
    bool quit(int iTimeoutMs = 60000);

    QProcess &process() { return m_process; }
    const QProcess &process() const { return m_process; }
    // Console output so far (standard output and error merged).
    QByteArray output();
    // The log file's text.
    QString log() const;

private:
    QTemporaryDir m_work;
    quint16 m_iPort;
    QHash<QString, QString> m_hSettings;
    bool m_bSettingsReadOnly = false;
    bool m_bTerminal = false;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QByteArray m_output;
};

#endif // PROGRAMUNDERTEST_H
