#ifndef LOGGER_H
#define LOGGER_H

#include <QByteArray>
#include <QString>

class Clock;
struct stat;

// The process-wide log. One instance is installed by start-up; every area
// reaches it through the static log(). Callers pass the level and a message
// already put into the level's tag ("DEBUG: %1", "INFO : %1", "ERROR: %1").
//
// The file stays open between lines and each line goes out in one
// unbuffered append, so it is in the file when log() returns. When the file
// is removed the next line opens a new one; when it is renamed (rotated by
// someone else) the lines follow the name again within a second. A file
// that would grow past the size limit is renamed to Reelbeam.log.1 first,
// older copies moving up to .3. The time stamps and the second between
// looks at the name come from the clock given (the system's by default),
// which must outlive the logger.
class Logger
{
public:
    Logger(int iLevel, QString sFolder, const Clock *pClock = nullptr);
    ~Logger();

    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    // Deletes the installed instance, if any, and installs the given one
    // (which may be null). The logger owns the installed instance.
    static void setInstance(Logger *pInstance);
    static void log(int iLevel, QString sText);

    // The three levels with their tags put around the message; nothing is
    // formatted for a level that is not written.
    static void debug(const QString &sMessage)
    {
        if (writes(0))
            log(0, QStringLiteral("DEBUG: %1").arg(sMessage));
    }
    static void info(const QString &sMessage)
    {
        if (writes(1))
            log(1, QStringLiteral("INFO : %1").arg(sMessage));
    }
    static void error(const QString &sMessage)
    {
        if (writes(2))
            log(2, QStringLiteral("ERROR: %1").arg(sMessage));
    }

    // Text that a client sent, made safe for one log line: every control
    // character (line ends included) and line or paragraph separator is
    // written as the percent-encoding of its UTF-8 bytes, e.g. "%0A".
    static QString clientText(const QString &sText);

    // True when a line of this level would be written: a caller can skip
    // building a costly message.
    static bool writes(int iLevel) { return m_pInstance && iLevel >= m_pInstance->m_iLevel; }

    // The size the file may reach (10 MB unless set).
    void setSizeLimit(qint64 iBytes);

private:
    void doLog(int iLevel, QString sText);
    QString timeStamp();
    void write(const QByteArray &line);
    bool openFile(struct stat *pStatus);
    bool nameLeadsToFile();
    void closeFile();
    void rotate();

    int m_iLevel;
    QByteArray m_fileName;
    int m_iFd;
    quint64 m_iDevice;
    quint64 m_iInode;
    qint64 m_iSizeLimit;
    const Clock *m_pClock;
    // When the name was last checked to lead to the open file, on the
    // clock's monotonic time.
    qint64 m_iNameChecked;
    // The date and time up to the second, formatted once per second.
    qint64 m_iStampSecond;
    QString m_sStampSecond;
    static Logger *m_pInstance;
};

#endif // LOGGER_H
