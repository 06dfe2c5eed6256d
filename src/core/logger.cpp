#include "core/logger.h"

#include "core/clock.h"
#include "core/pathguard.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QStringEncoder>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kDefaultSizeLimit = 10 * 1000 * 1000;
// Reelbeam.log.1 to Reelbeam.log.3.
constexpr int kCopies = 3;
// How often the file name is looked up again to notice a rename.
constexpr qint64 kNameCheckInterval = 1000;

QByteArray copyName(const QByteArray &fileName, int iCopy)
{
    return fileName + '.' + QByteArray::number(iCopy);
}

} // namespace

Logger *Logger::m_pInstance = nullptr;

Logger::Logger(int iLevel, QString sFolder, const Clock *pClock)
    : m_iLevel(iLevel)
    , m_fileName(QFile::encodeName(sFolder + QStringLiteral("/Reelbeam.log")))
    , m_iFd(-1)
    , m_iDevice(0)
    , m_iInode(0)
    , m_iSizeLimit(kDefaultSizeLimit)
    , m_pClock(pClock ? pClock : Clock::system())
    , m_iNameChecked(0)
    , m_iStampSecond(-1)
{
}

Logger::~Logger()
{
    closeFile();
}

void Logger::setInstance(Logger *pInstance)
{
    if (m_pInstance == pInstance)
        return;
    delete m_pInstance;
    m_pInstance = pInstance;
}

QString Logger::clientText(const QString &sText)
{
    QString sSafe;
    sSafe.reserve(sText.size());
    for (const QChar c : sText) {
        if (!PathGuard::isControlCharacter(c) && c != QChar::LineSeparator && c != QChar::ParagraphSeparator) {
            sSafe += c;
            continue;
        }
        const QByteArray utf8 = QString(c).toUtf8();
        for (const char byte : utf8)
            sSafe += QStringLiteral("%%1").arg(static_cast<uchar>(byte), 2, 16, QLatin1Char('0')).toUpper();
    }
    return sSafe;
}

void Logger::setSizeLimit(qint64 iBytes)
{
    m_iSizeLimit = iBytes;
}

void Logger::log(int iLevel, QString sText)
{
    if (m_pInstance)
        m_pInstance->doLog(iLevel, sText);
}

void Logger::doLog(int iLevel, QString sText)
{
    if (iLevel < m_iLevel)
        return;

    // Substitute the time first and the text last, so that placeholders such
    // as "%1" inside the text reach the log unchanged.
    const QString sLine = QStringLiteral("%1:%2").arg(timeStamp(), sText);

    qDebug() << sLine;

    // A fresh encoder for the line and its end, as a UTF-8 text stream
    // writes them: a lone surrogate becomes U+FFFD, not the "?" of toUtf8().
    QStringEncoder encoder(QStringEncoder::Utf8);
    write(encoder.encode(sLine + QLatin1Char('\n')));
}

// The current local time as "yyyy-MM-dd hh:mm:ss:zzz". Local time differs
// from UTC by whole seconds, so the milliseconds are those since the epoch.
QString Logger::timeStamp()
{
    const QDateTime now = m_pClock->currentDateTimeUtc();
    const qint64 iNow = now.toMSecsSinceEpoch();
    const qint64 iSecond = iNow / 1000;
    if (iSecond != m_iStampSecond) {
        m_sStampSecond = now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:"));
        m_iStampSecond = iSecond;
    }
    return m_sStampSecond + QStringLiteral("%1").arg(iNow % 1000, 3, 10, QLatin1Char('0'));
}

void Logger::write(const QByteArray &line)
{
    // A removed file has no link left: its lines would be lost with it.
    struct stat status;
    if (m_iFd >= 0 && (::fstat(m_iFd, &status) != 0 || status.st_nlink == 0 || !nameLeadsToFile()))
        closeFile();
    // When the file cannot be opened the line reaches the console only, and
    // the next line tries again.
    if (m_iFd < 0 && !openFile(&status))
        return;
    if (status.st_size > 0 && status.st_size + line.size() > m_iSizeLimit) {
        closeFile();
        rotate();
        if (!openFile(&status))
            return;
    }

    // One write, appended at the end whoever else writes to the file.
    const char *pData = line.constData();
    qsizetype iLeft = line.size();
    while (iLeft > 0) {
        const ssize_t iWritten = ::write(m_iFd, pData, size_t(iLeft));
        if (iWritten < 0 && errno == EINTR)
            continue;
        if (iWritten <= 0)
            return;
        pData += iWritten;
        iLeft -= iWritten;
    }
}

bool Logger::openFile(struct stat *pStatus)
{
    m_iFd = ::open(m_fileName.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (m_iFd < 0)
        return false;
    if (::fstat(m_iFd, pStatus) != 0) {
        closeFile();
        return false;
    }
    m_iDevice = pStatus->st_dev;
    m_iInode = pStatus->st_ino;
    m_iNameChecked = m_pClock->monotonicMSecs();
    return true;
}

// Looked up at most once a second: a file renamed away keeps its lines
// for up to that long.
bool Logger::nameLeadsToFile()
{
    const qint64 iNow = m_pClock->monotonicMSecs();
    if (iNow - m_iNameChecked <= kNameCheckInterval)
        return true;
    m_iNameChecked = iNow;
    struct stat status;
    return ::stat(m_fileName.constData(), &status) == 0 && quint64(status.st_dev) == m_iDevice
        && quint64(status.st_ino) == m_iInode;
}

void Logger::closeFile()
{
    if (m_iFd >= 0)
        ::close(m_iFd);
    m_iFd = -1;
}

// Each copy moves one place up; the oldest is replaced and so dropped.
void Logger::rotate()
{
    for (int i = kCopies - 1; i >= 1; --i)
        ::rename(copyName(m_fileName, i).constData(), copyName(m_fileName, i + 1).constData());
    ::rename(m_fileName.constData(), copyName(m_fileName, 1).constData());
}
