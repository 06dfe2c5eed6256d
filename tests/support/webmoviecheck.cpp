/*
 * Examines a movie's folder on disk and returns its findings as sentences, or takes a snapshot of
 * its files' inodes and modification times for a later comparison. The examination is led by the
 * plan stored in the folder: planned segments are looked up by name and timed, then come unplanned
 * and left-over files, the frame count and the small text files. A missing plan ends it at once;
 * otherwise the findings are collected, so that one call can report several. It reads the folder
 * and changes nothing in it.
 */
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

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

namespace {

// The time of a segment's first picture, in seconds: the earliest
// presentation time of the video packets up to the second key frame (a
// copied movie may show pictures before its first key frame's); NaN when
// there is none. Read with libavformat, as ffprobe would, without a process
// per segment.
double firstPicture(const QString &sFile)
{
    AVFormatContext *pContext = nullptr;
    // On failure avformat_open_input() frees the context itself, so this return has nothing to
    // close.
    if (avformat_open_input(&pContext, QFile::encodeName(sFile).constData(), nullptr, nullptr) != 0)
        return std::nan("");
    double dFirst = std::nan("");
    if (avformat_find_stream_info(pContext, nullptr) >= 0) {
        const int iVideo = av_find_best_stream(pContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVPacket *pPacket = av_packet_alloc();
        int iKeyFrames = 0;
        // Without a video stream, or without a packet to read into, the loop is not entered and
        // the result stays NaN.
        while (iVideo >= 0 && pPacket && av_read_frame(pContext, pPacket) >= 0) {
            if (pPacket->stream_index == iVideo && pPacket->pts != AV_NOPTS_VALUE) {
                // The second key frame ends the reading before its own time counts. Packets come
                // in decoding order: with times 2.08 (key), 2.00 and 2.04 the result is 2.00, not
                // the first packet's 2.08.
                if ((pPacket->flags & AV_PKT_FLAG_KEY) && ++iKeyFrames > 1) {
                    av_packet_unref(pPacket);
                    break;
                }
                const double dTime = pPacket->pts * av_q2d(pContext->streams[iVideo]->time_base);
                if (std::isnan(dFirst) || dTime < dFirst)
                    dFirst = dTime;
            }
            av_packet_unref(pPacket);
        }
        av_packet_free(&pPacket);
    }
    avformat_close_input(&pContext);
    return dFirst;
}

// A file that cannot be opened gives an empty array, which the JSON checks in problems() then
// report as not parsing.
QByteArray fileText(const QString &sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QHash<QString, WebMovieCheck::FileId> WebMovieCheck::segments(const QString &sFolder)
{
    return fileIds(sFolder, {QStringLiteral("stream-*.ts")});
}

QHash<QString, WebMovieCheck::FileId> WebMovieCheck::madeFiles(const QString &sFolder)
{
    return fileIds(sFolder, {QStringLiteral("stream-*.ts"), QStringLiteral("subs-*.vtt"), MovieFiles::Poster,
                             QStringLiteral("thumbs*")});
}

QHash<QString, WebMovieCheck::FileId> WebMovieCheck::fileIds(const QString &sFolder, const QStringList &patterns)
{
    QHash<QString, FileId> ids;
    const QStringList names = QDir(sFolder).entryList(patterns, QDir::Files);
    for (const QString &sName : names) {
        struct stat info{};
        // A file that vanished after the listing is left out rather than entered with zeros.
        if (::stat(QFile::encodeName(sFolder + QLatin1Char('/') + sName).constData(), &info) != 0)
            continue;
        // The seconds are widened before the multiplication: 5 s and 20 ns become 5000000020.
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

    // Names are struck off as the plan claims them, and what remains is reported below. The
    // pattern has no suffix, so that a name such as stream-003.ts.tmp is caught too.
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
        // The negated comparison also catches NaN: a segment without a readable picture is
        // reported, where a plain "> 0.001" would be false and let it pass.
        if (!(std::abs(dFirst - plan.startOf(i)) <= 0.001))
            found << QStringLiteral("%1 starts at %2 s, planned at %3 s").arg(sName).arg(dFirst, 0, 'f', 4).arg(plan.startOf(i), 0, 'f', 4);
    }
    for (const QString &sName : std::as_const(names))
        found << sName + QStringLiteral(" is not in the plan");
    const QStringList files = QDir(sFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &sName : files) {
        if (sName.startsWith(QLatin1Char('.')) || MovieFiles::isLeftover(sName))
            found << sName + QStringLiteral(" is left");
    }

    // With 250 frames expected and a slack of 3, 247 to 253 pass; the -1 of a failed count is 251
    // away and is reported.
    const int iDecoded = ToolRun::videoFrames(MovieFiles::path(sFolder, MovieFiles::WholePlaylist));
    if (std::abs(iDecoded - iFrames) > iFrameSlack)
        found << QStringLiteral("%1 frames decoded of %2").arg(iDecoded).arg(iFrames);

    if (QFileInfo::exists(MovieFiles::path(sFolder, MovieFiles::Position))
        && !QJsonDocument::fromJson(fileText(MovieFiles::path(sFolder, MovieFiles::Position))).isObject())
        found << QStringLiteral("position.json does not parse");
    // Unlike the position, the subtitles have no test for existence: a missing file reads as empty
    // and is reported. An array and an object are both accepted.
    if (!QJsonDocument::fromJson(fileText(MovieFiles::path(sFolder, MovieFiles::Subtitles))).isArray()
        && !QJsonDocument::fromJson(fileText(MovieFiles::path(sFolder, MovieFiles::Subtitles))).isObject())
        found << QStringLiteral("subtitles.json does not parse");
    // All three playlists must parse, but the end mark and the number of segments are compared for
    // the first one alone.
    for (const QString &sPlaylist : {MovieFiles::Playlist, MovieFiles::WholePlaylist, MovieFiles::Master}) {
        HlsPlaylist playlist;
        if (!HlsPlaylist::parse(QString::fromUtf8(fileText(MovieFiles::path(sFolder, sPlaylist))), &playlist))
            found << sPlaylist + QStringLiteral(" does not parse");
        else if (sPlaylist == MovieFiles::Playlist && (!playlist.bEnded || playlist.segments.size() != plan.count()))
            found << QStringLiteral("stream.m3u8 is not the whole movie");
    }
    return found;
}
