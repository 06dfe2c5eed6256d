#include "library/moviefiles.h"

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
    return QStringLiteral("stream-%1.ts").arg(i + 1, 3, 10, QLatin1Char('0'));
}

int MovieFiles::segmentIndex(const QString &sName)
{
    static const QRegularExpression kName(QStringLiteral("\\Astream-([0-9]{3,6})\\.ts\\z"));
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

QString MovieFiles::path(const QString &sFolder, const QString &sName)
{
    return sFolder + QLatin1Char('/') + sName;
}

MovieFiles::Kind MovieFiles::kind(const QString &sFolder)
{
    return QFileInfo::exists(path(sFolder, WholePlaylist)) ? Kind::Web : Kind::Vlc;
}
