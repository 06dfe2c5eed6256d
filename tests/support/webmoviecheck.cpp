#include "webmoviecheck.h"

#include "toolrun.h"

#include "library/hlsplaylist.h"
#include "library/moviefiles.h"
#include "library/segmentplan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cmath>

#include <sys/stat.h>

namespace {

// The time of a segment's first decoded picture, in seconds; NaN when none.
double firstPicture(const QString &sFile)
{
    QByteArray out;
    if (!ToolRun::run(QStringLiteral("ffprobe"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                       QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("frame=pts_time"),
                       QStringLiteral("-read_intervals"), QStringLiteral("%+#1"), QStringLiteral("-of"),
                       QStringLiteral("csv=p=0"), sFile},
                      &out, 60000))
        return std::nan("");
    bool bOk = false;
    const double dTime = out.trimmed().split('\n').value(0).split(',').value(0).toDouble(&bOk);
    return bOk ? dTime : std::nan("");
}

QByteArray fileText(const QString &sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QHash<QString, WebMovieCheck::FileId> WebMovieCheck::segments(const QString &sFolder)
{
    QHash<QString, FileId> ids;
    const QStringList names = QDir(sFolder).entryList({QStringLiteral("stream-*.ts")}, QDir::Files);
    for (const QString &sName : names) {
        struct stat info{};
        if (::stat(QFile::encodeName(sFolder + QLatin1Char('/') + sName).constData(), &info) != 0)
            continue;
        ids.insert(sName, FileId{quint64(info.st_ino), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
    }
    return ids;
}

QStringList WebMovieCheck::problems(const QString &sFolder, int iFrames, int iFrameSlack)
{
    QStringList found;
    const SegmentPlan plan = SegmentPlan::read(sFolder);
    if (plan.isEmpty())
        return {QStringLiteral("no plan")};

    QStringList names = QDir(sFolder).entryList({QStringLiteral("stream-*")}, QDir::Files | QDir::Hidden);
    for (int i = 0; i < plan.count(); ++i) {
        const QString sName = MovieFiles::segment(i);
        if (!names.removeOne(sName)) {
            found << sName + QStringLiteral(" is missing");
            continue;
        }
        const QString sPath = MovieFiles::path(sFolder, sName);
        if (!MovieFiles::isWholeSegment(sPath))
            found << sName + QStringLiteral(" is not a whole transport stream");
        const double dFirst = firstPicture(sPath);
        if (!(std::abs(dFirst - plan.startOf(i)) <= 0.001))
            found << QStringLiteral("%1 starts at %2 s, planned at %3 s").arg(sName).arg(dFirst, 0, 'f', 4).arg(plan.startOf(i), 0, 'f', 4);
    }
    for (const QString &sName : std::as_const(names))
        found << sName + QStringLiteral(" is not in the plan");
    const QStringList temporary = QDir(sFolder).entryList({QStringLiteral("*.tmp"), QStringLiteral(".*")},
                                                          QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &sName : temporary)
        found << sName + QStringLiteral(" is left");

    const int iDecoded = ToolRun::videoFrames(MovieFiles::path(sFolder, MovieFiles::WholePlaylist));
    if (std::abs(iDecoded - iFrames) > iFrameSlack)
        found << QStringLiteral("%1 frames decoded of %2").arg(iDecoded).arg(iFrames);

    if (QFileInfo::exists(MovieFiles::path(sFolder, MovieFiles::Position))
        && !QJsonDocument::fromJson(fileText(MovieFiles::path(sFolder, MovieFiles::Position))).isObject())
        found << QStringLiteral("position.json does not parse");
    if (!QJsonDocument::fromJson(fileText(MovieFiles::path(sFolder, MovieFiles::Subtitles))).isArray()
        && !QJsonDocument::fromJson(fileText(MovieFiles::path(sFolder, MovieFiles::Subtitles))).isObject())
        found << QStringLiteral("subtitles.json does not parse");
    for (const QString &sPlaylist : {MovieFiles::Playlist, MovieFiles::WholePlaylist, MovieFiles::Master}) {
        HlsPlaylist playlist;
        if (!HlsPlaylist::parse(QString::fromUtf8(fileText(MovieFiles::path(sFolder, sPlaylist))), &playlist))
            found << sPlaylist + QStringLiteral(" does not parse");
        else if (sPlaylist == MovieFiles::Playlist && (!playlist.bEnded || playlist.segments.size() != plan.count()))
            found << QStringLiteral("stream.m3u8 is not the whole movie");
    }
    return found;
}
