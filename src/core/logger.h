#ifndef LOGGER_H
#define LOGGER_H

#include <QString>

class QFile;

// The process-wide log. One instance is installed by start-up; every area
// reaches it through the static log(). Callers pass the level and a message
// already put into the level's tag ("DEBUG: %1", "INFO : %1", "ERROR: %1").
class Logger
{
public:
    Logger(int iLevel, QString sFolder);
    ~Logger();

    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    // Deletes the installed instance, if any, and installs the given one
    // (which may be null). The logger owns the installed instance.
    static void setInstance(Logger *pInstance);
    static void log(int iLevel, QString sText);

    // The three levels with their tags put around the message.
    static void debug(const QString &sMessage) { log(0, QStringLiteral("DEBUG: %1").arg(sMessage)); }
    static void info(const QString &sMessage) { log(1, QStringLiteral("INFO : %1").arg(sMessage)); }
    static void error(const QString &sMessage) { log(2, QStringLiteral("ERROR: %1").arg(sMessage)); }

    // Text that a client sent, made safe for one log line: every control
    // character (line ends included) and line or paragraph separator is
    // written as the percent-encoding of its UTF-8 bytes, e.g. "%0A".
    static QString clientText(const QString &sText);

private:
    void doLog(int iLevel, QString sText);

    int m_iLevel;
    QFile *m_pFile;
    static Logger *m_pInstance;
};

#endif // LOGGER_H
