/*
 * Redirects the process's home and XDG variables into one temporary folder and answers questions
 * about the machine that tests run on. prepare() and home() share that folder, which the first
 * call of either creates.
 */
#include "testenvironment.h"

#include <QDir>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

namespace {
QTemporaryDir *homeDir()
{
    static QTemporaryDir *pDir = nullptr;
    if (!pDir) {
        pDir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/reelbeam-home-XXXXXX"));
        // Removed at exit even when a test aborts early.
        std::atexit([] { delete pDir; });
    }
    return pDir;
}
} // namespace

void TestEnvironment::prepare()
{
    const QString sHome = homeDir()->path();
    qputenv("HOME", QFile::encodeName(sHome));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sHome + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(sHome + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(sHome + QStringLiteral("/.cache")));
    // Otherwise settings could still be found in the system-wide folders that the caller's
    // environment names.
    qunsetenv("XDG_CONFIG_DIRS");
    const QString sRuntime = sHome + QStringLiteral("/.runtime");
    QDir().mkpath(sRuntime);
    QFile::setPermissions(sRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(sRuntime));
}

QString TestEnvironment::home()
{
    return homeDir()->path();
}

bool TestEnvironment::inCI()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

bool TestEnvironment::hasProgram(const QString &sName)
{
    return !QStandardPaths::findExecutable(sName).isEmpty();
}

quint16 TestEnvironment::freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes on return, so another process may take the
    // port before the caller uses it.
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}
