/*
 * Keeps two one-line text records in a movie folder, the input's duration and the reason of a
 * failure, and works out progress from a playlist's text. Writes go through WholeFile, reads are
 * capped at kMaxRecordBytes.
 */
#include "library/transcodestate.h"

#include "core/wholefile.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// The recorded texts are a line each; more is never read.
constexpr qint64 kMaxRecordBytes = 4096;

bool writeText(const QString &sPath, const QString &sText)
{
    return WholeFile::write(sPath, sText.toUtf8() + '\n');
}

// Gives an empty text when the file cannot be opened. Trimming removes the newline that
// writeText() adds.
QString readText(const QString &sPath)
{
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(kMaxRecordBytes)).trimmed();
}

} // namespace

bool TranscodeState::writeDuration(const QString &sFolder, double dSeconds)
{
    return writeText(MovieFiles::path(sFolder, MovieFiles::Duration), QString::number(dSeconds, 'f', 3));
}

// A record that is missing, not a number or not positive gives 0, which progress() takes as
// unknown.
double TranscodeState::duration(const QString &sFolder)
{
    bool bOk = false;
    const double dSeconds = readText(MovieFiles::path(sFolder, MovieFiles::Duration)).toDouble(&bOk);
    return bOk && dSeconds > 0 ? dSeconds : 0;
}

bool TranscodeState::writeFailure(const QString &sFolder, const QString &sReason)
{
    return writeText(MovieFiles::path(sFolder, MovieFiles::Failed), sReason);
}

// The file's existence is what marks a failure, so an empty or unreadable record still returns a
// reason, "unknown".
QString TranscodeState::failure(const QString &sFolder)
{
    QFile file(MovieFiles::path(sFolder, MovieFiles::Failed));
    if (!file.exists())
        return QString();
    const QString sReason = readText(MovieFiles::path(sFolder, MovieFiles::Failed));
    return sReason.isEmpty() ? QStringLiteral("unknown") : sReason;
}

double TranscodeState::listedSeconds(const QString &sPlaylist)
{
    // The multiline option lets ^ match at the start of every line, so all entries are found and
    // not just one at the top of the text.
    static const QRegularExpression entry(QStringLiteral("^#EXTINF:([0-9.]+)"), QRegularExpression::MultilineOption);
    double dSeconds = 0;
    QRegularExpressionMatchIterator it = entry.globalMatch(sPlaylist);
    while (it.hasNext())
        dSeconds += it.next().captured(1).toDouble();
    return dSeconds;
}

double TranscodeState::progress(const QString &sPlaylist, double dDuration)
{
    if (dDuration <= 0)
        return 0;
    // With 14.5 s listed of 58 s this gives 0.25. The bound holds it at 1 when the listed lengths
    // add up to more than the duration.
    return qBound(0.0, listedSeconds(sPlaylist) / dDuration, 1.0);
}
