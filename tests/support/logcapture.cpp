/*
 * Installs a Logger that writes into the capture's own folder for as long as the LogCapture lives,
 * and reads the log file anew on each query. text() feeds lines(), which strips the stamps, and
 * contains() searches those lines.
 */
#include "logcapture.h"

#include "core/logger.h"

#include <QFile>
#include <QRegularExpression>

namespace {
// "yyyy-MM-dd hh:mm:ss:zzz:" before every message.
constexpr int kStampLength = 24;
}

LogCapture::LogCapture(int iLevel)
{
    Logger::setInstance(new Logger(iLevel, m_dir.path()));
}

LogCapture::~LogCapture()
{
    // Runs before m_dir is destroyed, so the logger is replaced while its folder still exists.
    Logger::setInstance(nullptr);
}

QString LogCapture::text() const
{
    QFile file(m_dir.filePath(QStringLiteral("Reelbeam.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QStringList LogCapture::lines() const
{
    QStringList result;
    const QStringList raw = text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}:"));
    // Continuation lines of a multi-line message carry no stamp.
    for (const QString &sLine : raw)
        result << (stamp.match(sLine).hasMatch() ? sLine.mid(kStampLength) : sLine);
    return result;
}

bool LogCapture::contains(const QString &sTaggedLine) const
{
    // Matches a whole line without its stamp, not a part of one.
    return lines().contains(sTaggedLine);
}

void LogCapture::clear()
{
    QFile::remove(m_dir.filePath(QStringLiteral("Reelbeam.log")));
}
