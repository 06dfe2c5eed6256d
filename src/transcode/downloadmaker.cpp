/*
 * Runs ffmpeg to copy a movie's segments into one MP4 under a temporary name, and later renames
 * that file to its final name. start() launches the confined run and returns without the result;
 * publish() is static and must be called only after the run has ended successfully, since it
 * checks the file itself but not the exit code.
 */
#include "transcode/downloadmaker.h"

#include "core/logger.h"
#include "library/moviefiles.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

DownloadMaker::DownloadMaker(QObject *parent, int iProcessTimeoutMs, int iShutdownGraceMs, int iLandlockAbi)
    : ConfinedProcess(parent, iProcessTimeoutMs, iShutdownGraceMs, iLandlockAbi)
{
    setStopSignal(SIGKILL);
}

QString DownloadMaker::temporaryName()
{
    return MovieFiles::Download + QStringLiteral(".tmp");
}

// The picture is required, but the "?" in "0:a?" lets a movie without sound through. The
// aac_adtstoasc filter turns AAC with ADTS headers into the form that MP4 needs. "-f mp4" is
// needed because the temporary name ends in ".tmp", from which ffmpeg can't tell the format.
QStringList DownloadMaker::arguments(const QString &sFolder)
{
    // Only local files are read; "file:" keeps a folder with a colon or a
    // leading "-" from reading as a protocol or an option.
    return {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
            QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
            QStringLiteral("-i"), QStringLiteral("file:") + MovieFiles::path(sFolder, MovieFiles::Playlist),
            QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("0:a?"),
            QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-bsf:a"), QStringLiteral("aac_adtstoasc"),
            QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-f"), QStringLiteral("mp4"),
            QStringLiteral("file:") + MovieFiles::path(sFolder, temporaryName())};
}

bool DownloadMaker::start(const QString &sFolder)
{
    // A file left by an earlier run must go first, or publish() could take it for this run's
    // output.
    QFile::remove(MovieFiles::path(sFolder, temporaryName()));
    const QStringList args = arguments(sFolder);
    Logger::info(QStringLiteral("ENCODER ffmpeg for the download of %1").arg(sFolder));
    Logger::debug(QStringLiteral("ENCODER execute ffmpeg with %1").arg(args.join(QLatin1Char(' '))));
    return startConfined(sFolder, Program, args);
}

bool DownloadMaker::publish(const QString &sFolder, QString *pReason)
{
    const QString sTemporary = MovieFiles::path(sFolder, temporaryName());
    const QFileInfo made(sTemporary);
    // An exit code of 0 alone is not enough: a missing, empty or linked file is refused and
    // removed, and an existing download stays as it was.
    if (!made.isFile() || made.isSymLink() || made.size() == 0) {
        QFile::remove(sTemporary);
        *pReason = QStringLiteral("ffmpeg wrote no file");
        return false;
    }
    // rename(2) replaces at once: a reader sees the old name or the new file.
    if (std::rename(QFile::encodeName(sTemporary).constData(),
                    QFile::encodeName(MovieFiles::path(sFolder, MovieFiles::Download)).constData()) != 0) {
        QFile::remove(sTemporary);
        *pReason = QStringLiteral("the file could not be moved into place");
        return false;
    }
    return true;
}
