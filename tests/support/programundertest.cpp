/*
 * Prepares a private home, settings and environment, launches the real executable in them and
 * observes it from outside through HTTP, its console output and its log file. The constructor only
 * collects settings and environment in memory and creates folders; start() writes the settings
 * file, copies the executable, hands the work folder to the test account and launches. Changes to
 * settings, environment or terminal mode therefore have to come before start(). After that,
 * waitUntilAnswering() tells when requests make sense, and quit() ends the process and judges its
 * exit.
 */
#include "programundertest.h"

#include "rawclient.h"
#include "testenvironment.h"
#include "testuser.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTest>

ProgramUnderTest::ProgramUnderTest()
    : m_work(QDir::tempPath() + QStringLiteral("/reelbeam-program-XXXXXX"))
    , m_iPort(TestEnvironment::freePort())
    , m_environment(QProcessEnvironment::systemEnvironment())
{
    const QString sHome = home();
    QDir().mkpath(root());
    QDir().mkpath(sHome + QStringLiteral("/.config/Brindlewick"));
    QDir().mkpath(sHome + QStringLiteral("/.runtime"));
    // A runtime folder is expected to be open to its owner alone; Qt complains about other
    // permissions.
    QFile::setPermissions(sHome + QStringLiteral("/.runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_hSettings.insert(QStringLiteral("hostname"), QStringLiteral("program-test"));
    m_hSettings.insert(QStringLiteral("port"), QString::number(m_iPort));
    m_hSettings.insert(QStringLiteral("root"), root());

    m_environment.insert(QStringLiteral("HOME"), sHome);
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), sHome + QStringLiteral("/.config"));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), sHome + QStringLiteral("/.local/share"));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), sHome + QStringLiteral("/.cache"));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), sHome + QStringLiteral("/.runtime"));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // As root, start() switches the child to this account, so the names in its environment have to
    // match.
    if (TestUser::isRoot() && !TestUser::name().isEmpty()) {
        m_environment.insert(QStringLiteral("USER"), TestUser::name());
        m_environment.insert(QStringLiteral("LOGNAME"), TestUser::name());
    }

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setWorkingDirectory(m_work.path());
    // Collects output whenever the event loop runs; output() fetches what has arrived since.
    QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] { m_output += m_process.readAll(); });
}

ProgramUnderTest::~ProgramUnderTest()
{
    // quit() is also false when the process ended with an error; the kill then has nothing left to
    // do. It matters for a process that ignored SIGTERM until the timeout.
    if (m_process.state() != QProcess::NotRunning && !quit()) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString ProgramUnderTest::home() const
{
    return m_work.filePath(QStringLiteral("home"));
}

QString ProgramUnderTest::root() const
{
    return m_work.filePath(QStringLiteral("root"));
}

void ProgramUnderTest::setSetting(const QString &sKey, const QString &sValue)
{
    m_hSettings.insert(sKey, sValue);
}

bool ProgramUnderTest::start(const QStringList &arguments)
{
    {
        // The block ends the life of the QSettings object, which writes the file. It must be on
        // disk before giveTo() changes the owners and before the folder becomes read-only.
        QSettings settings(home() + QStringLiteral("/.config/Brindlewick/Reelbeam.conf"), QSettings::IniFormat);
        for (auto it = m_hSettings.cbegin(); it != m_hSettings.cend(); ++it) {
            if (!it.value().isNull())
                settings.setValue(it.key(), it.value());
        }
    }
    // The copy lies in the work folder so that the account can reach it even if the build folder
    // is closed to it. It has to exist before giveTo(), which hands over only what is there.
    const QString sProgram = TestUser::reachableCopy(QStringLiteral(REELBEAM_BINARY), m_work.path());
    if (sProgram.isEmpty() || !TestUser::giveTo(m_work.path()))
        return false;
    // Comes last, because QSettings could no longer write here. The folder is closed to writing as
    // well, since a file can be replaced through a writable folder whatever its own permissions
    // are.
    if (m_bSettingsReadOnly) {
        const QString sFolder = home() + QStringLiteral("/.config/Brindlewick");
        QFile::setPermissions(sFolder + QStringLiteral("/Reelbeam.conf"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QFile::setPermissions(sFolder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                           | QFile::ReadOther | QFile::ExeOther);
    }
    m_process.setProcessEnvironment(m_environment);
    TestUser::applyTo(m_process);
    if (m_bTerminal) {
        // script(1) runs the command line through the shell: each word quoted.
        QStringList words{sProgram};
        words << arguments;
        // Inside single quotes the shell takes everything literally except the quote itself, which
        // is closed, escaped and reopened: it's becomes 'it'\''s'.
        for (QString &sWord : words)
            sWord = QLatin1Char('\'') + sWord.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
        // With -e, script(1) returns the command's own exit code, which quit() looks at; -f
        // flushes the output after each write.
        m_process.start(QStringLiteral("script"), {QStringLiteral("-qfec"), words.join(QLatin1Char(' ')), QStringLiteral("/dev/null")});
    } else {
        m_process.start(sProgram, arguments);
    }
    return m_process.waitForStarted(10000);
}

bool ProgramUnderTest::waitUntilAnswering(int iTimeoutMs)
{
    // The VLC check runs before the listener opens.
    const QDeadlineTimer deadline(iTimeoutMs);
    // Leaves early when the process has ended. A last request begun just before the deadline can
    // add its own 2 seconds to the wait.
    while (m_process.state() == QProcess::Running && !deadline.hasExpired()) {
        if (RawClient::get(m_iPort, QStringLiteral("/"), 2000).contains("This is the Reelbeam"))
            return true;
        // Runs the event loop meanwhile, so that output is collected and the end of the process is
        // noticed.
        QTest::qWait(100);
    }
    return false;
}

bool ProgramUnderTest::quit(int iTimeoutMs)
{
    // A process that has already ended is judged by the same rule as one stopped here: a normal
    // exit with code 0.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.terminate();
    return m_process.waitForFinished(iTimeoutMs) && m_process.exitStatus() == QProcess::NormalExit
        && m_process.exitCode() == 0;
}

QByteArray ProgramUnderTest::output()
{
    m_output += m_process.readAll();
    return m_output;
}

QString ProgramUnderTest::log() const
{
    QFile file(home() + QStringLiteral("/.Brindlewick/Reelbeam/Reelbeam.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QJsonObject ProgramUnderTest::apiMovie(const QString &sName) const
{
    const QByteArray answer = RawClient::body(RawClient::get(m_iPort, QStringLiteral("/api/movies"), 60000));
    // An answer that is no JSON object, or has no "movies", turns into an empty array, so the
    // result is an empty object and not an error.
    const QJsonArray movies = QJsonDocument::fromJson(answer).object().value("movies").toArray();
    for (const QJsonValue &movie : movies) {
        if (movie.toObject().value("name").toString() == sName)
            return movie.toObject();
    }
    return {};
}
