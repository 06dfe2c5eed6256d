/*
 * Has ffmpeg turn text subtitles into WebVTT and then puts each track's file in place. start()
 * gives ffmpeg one temporary output per track; after the run, publish() reads a track's file back,
 * checks its size and first line, adds the timestamp map and writes the result under the final
 * name. Both sides get the temporary name from temporaryName(), so they must agree on the track
 * index and folder.
 */
#include "transcode/subtitleextractor.h"

#include "core/logger.h"
#include "core/pathguard.h"
#include "core/wholefile.h"
#include "library/moviefiles.h"

#include <QDir>
#include <QFile>

#include <csignal>

SubtitleExtractor::SubtitleExtractor(QObject *parent, int iProcessTimeoutMs, int iShutdownGraceMs, int iLandlockAbi)
    : ConfinedProcess(parent, iProcessTimeoutMs, iShutdownGraceMs, iLandlockAbi)
{
    setStopSignal(SIGKILL);
}

QString SubtitleExtractor::temporaryName(int iTrack)
{
    // A negative track gives an empty name; publish() refuses such a track before opening
    // anything.
    return iTrack < 0 ? QString() : MovieFiles::subtitleTrack(iTrack) + QStringLiteral(".tmp");
}

QStringList SubtitleExtractor::arguments(const Job &job)
{
    // Only local files are read; "file:" keeps a name with a colon or a
    // leading "-" from reading as a protocol or an option.
    QStringList args = {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                        QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-protocol_whitelist"),
                        QStringLiteral("file"), QStringLiteral("-i"), QStringLiteral("file:") + job.sInput};
    // ffmpeg applies options to the output named after them, so each output repeats its own. The
    // format is explicit because a name ending in ".tmp" does not tell ffmpeg which one to write.
    for (const Job::Output &output : job.outputs) {
        args << QStringLiteral("-map") << QStringLiteral("0:%1").arg(output.iStream) << QStringLiteral("-c:s")
             << QStringLiteral("webvtt") << QStringLiteral("-f") << QStringLiteral("webvtt")
             << QStringLiteral("file:") + MovieFiles::path(job.sFolder, temporaryName(output.iTrack));
    }
    return args;
}

QByteArray SubtitleExtractor::withTimestampMap(const QByteArray &webVtt)
{
    QByteArray text = webVtt;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    // "WEBVTT" alone on its line, or followed by a space or tab and a header
    // text.
    const qsizetype iEnd = text.indexOf('\n');
    // Trimming drops the carriage return of a CRLF line, which would fail the comparison below.
    const QByteArray first = (iEnd < 0 ? text : text.left(iEnd)).trimmed();
    if (first != "WEBVTT" && !first.startsWith("WEBVTT ") && !first.startsWith("WEBVTT\t"))
        return QByteArray();
    // The map goes into the header, before the blank line that ends it.
    QByteArray result = first + '\n' + SubtitleExtractor::TimestampMap.toLatin1() + '\n';
    // The rest follows unchanged, so the header's blank line now comes after the map; a lone
    // "WEBVTT" line gets one added.
    if (iEnd >= 0)
        result += text.mid(iEnd + 1);
    else
        result += '\n';
    return result;
}

bool SubtitleExtractor::publish(const QString &sFolder, int iTrack, QString *pReason)
{
    const auto refuse = [pReason](const QString &sReason) {
        if (pReason)
            *pReason = sReason;
        return false;
    };
    const QString sTemporary = MovieFiles::path(sFolder, temporaryName(iTrack));
    QByteArray text;
    {
        // The inner scope closes the file before it is removed.
        QFile file;
        if (iTrack < 0 || !PathGuard::openRegularFile(&file, sTemporary))
            return refuse(QStringLiteral("ffmpeg wrote no file"));
        // One byte past the limit is enough to tell that a file is too large without reading it
        // whole.
        text = file.read(MaxWebVttBytes + 1);
    }
    // Goes before the checks, so a track refused below leaves no temporary file either.
    QFile::remove(sTemporary);
    if (text.size() > MaxWebVttBytes)
        return refuse(QStringLiteral("larger than %1 bytes").arg(MaxWebVttBytes));
    const QByteArray published = withTimestampMap(text);
    if (published.isEmpty())
        return refuse(QStringLiteral("ffmpeg's file is not WebVTT"));
    QString sError;
    if (!WholeFile::write(MovieFiles::path(sFolder, MovieFiles::subtitleTrack(iTrack)), published, &sError))
        return refuse(sError);
    return true;
}

void SubtitleExtractor::removeTemporaryFiles(const QString &sFolder)
{
    const QStringList names = QDir(sFolder).entryList({QStringLiteral("subs-*.vtt.tmp")}, QDir::Files | QDir::Hidden);
    for (const QString &sName : names)
        QFile::remove(MovieFiles::path(sFolder, sName));
}

bool SubtitleExtractor::start(const Job &job)
{
    // Kept so that job() can still tell which tracks the run had once it is over.
    m_job = job;
    const QStringList args = arguments(job);
    Logger::info(QStringLiteral("ENCODER ffmpeg for %1 subtitle tracks of %2")
                     .arg(QString::number(job.outputs.size()), job.sInput));
    Logger::debug(QStringLiteral("ENCODER execute ffmpeg with %1").arg(args.join(QLatin1Char(' '))));
    return startConfined(job.sFolder, Program, args);
}
