/*
 * Builds the names of files in a movie folder and turns such names back into indexes. The name
 * parsers share one helper that reads the number in a pattern's first group, with -1 as the answer
 * for a foreign name. Other functions judge a segment file by its size and sync bytes, and a
 * folder by whether the whole movie's playlist exists.
 */
#include "library/moviefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The number in a name of the form; -1 when the name has another form.
int movieFileIndex(const QRegularExpression &form, const QString &sName)
{
    const QRegularExpressionMatch match = form.match(sName);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

QString MovieFiles::segment(int i)
{
    // Three digits are a minimum width: index 0 gives "stream-001.ts", index 999 gives
    // "stream-1000.ts".
    return QStringLiteral("stream-%1.ts").arg(i + 1, 3, 10, QLatin1Char('0'));
}

int MovieFiles::segmentIndex(const QString &sName)
{
    static const QRegularExpression kName(QStringLiteral("\\Astream-([0-9]{3,6})\\.ts\\z"));
    // A name of another form yields -1 - 1 = -2, which the range test below turns into -1;
    // "stream-012.ts" yields 11.
    const int iIndex = movieFileIndex(kName, sName) - 1;
    // "stream-0001.ts" is not a name this system gives; neither is "stream-000.ts".
    return iIndex >= 0 && segment(iIndex) == sName ? iIndex : -1;
}

QString MovieFiles::subtitleTrack(int i)
{
    return i < 0 ? QString() : QStringLiteral("subs-%1.vtt").arg(i);
}

QString MovieFiles::subtitlePlaylist(int i)
{
    return i < 0 ? QString() : QStringLiteral("subs-%1.m3u8").arg(i);
}

int MovieFiles::subtitleIndex(const QString &sName)
{
    // Leading zeros are refused, so "subs-7.vtt" gives 7 but "subs-07.vtt" gives -1. Six digits at
    // most keep the number within int.
    static const QRegularExpression form(QStringLiteral("^subs-(0|[1-9][0-9]{0,5})\\.(?:vtt|m3u8)\\z"));
    return movieFileIndex(form, sName);
}

QString MovieFiles::thumbnailSheet(int i)
{
    return i < 0 ? QString() : QStringLiteral("thumbs-%1.jpg").arg(i);
}

int MovieFiles::thumbnailSheetIndex(const QString &sName)
{
    static const QRegularExpression sheet(QStringLiteral("\\Athumbs-(0|[1-9][0-9]{0,5})\\.jpg\\z"));
    return movieFileIndex(sheet, sName);
}

bool MovieFiles::isWholeSegment(const QString &sPath)
{
    constexpr qint64 kPacket = 188;
    constexpr char kSync = 0x47;
    QFile file(sPath);
    if (!QFileInfo(sPath).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const qint64 iSize = file.size();
    if (iSize <= 0 || iSize % kPacket != 0)
        return false;
    char first = 0;
    char last = 0;
    // In a file of one packet the seek goes to 0 and both reads see the same byte; with 376 bytes
    // it goes to 188.
    return file.read(&first, 1) == 1 && file.seek(iSize - kPacket) && file.read(&last, 1) == 1 && first == kSync
        && last == kSync;
}

bool MovieFiles::isLeftover(const QString &sName)
{
    // Only the end of the name is matched: "stream-001.ts.Ab12Cd" is a leftover, "stream-001.ts"
    // is not.
    static const QRegularExpression leftover(
        QStringLiteral("(?:\\.tmp|\\.(?:ts|m3u8|json|txt|vtt|jpg)\\.[A-Za-z0-9]{6})\\z"));
    return leftover.match(sName).hasMatch();
}

QString MovieFiles::path(const QString &sFolder, const QString &sName)
{
    return sFolder + QLatin1Char('/') + sName;
}

MovieFiles::Kind MovieFiles::kind(const QString &sFolder)
{
    return QFileInfo::exists(path(sFolder, WholePlaylist)) ? Kind::Web : Kind::Vlc;
}
