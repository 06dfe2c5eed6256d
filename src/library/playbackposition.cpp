/*
 * Loads and saves the web player's position as a small JSON file in the movie's folder. Reading
 * starts from the defaults and replaces only what the file validly supplies, so callers get a
 * usable value even when opening or parsing fails.
 */
#include "library/playbackposition.h"

#include "core/pathguard.h"
#include "core/wholefile.h"
#include "library/moviefiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <unistd.h>

namespace {

// A position file is a few dozen bytes; anything larger was not written here.
constexpr qint64 kPositionFileLimit = 4096;

} // namespace

PlaybackPosition PlaybackPosition::read(const QString &sFolder)
{
    PlaybackPosition position;
    // Opened as segments are: a FIFO or a device there never blocks.
    const int fd = PathGuard::openRegularFile(MovieFiles::path(sFolder, MovieFiles::Position));
    if (fd < 0)
        return position;
    QFile file;
    // Once opened, the QFile owns the descriptor and closes it; after a failed open it must be
    // closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return position;
    }
    if (file.size() > kPositionFileLimit)
        return position;
    // Set before parsing, so a file with malformed JSON still reports its time, with position 0
    // and not watched.
    position.iUpdatedMs = file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
    const QJsonObject stored = QJsonDocument::fromJson(file.read(kPositionFileLimit)).object();
    const double dSeconds = stored.value(QStringLiteral("position")).toDouble();
    // A missing, non-numeric or negative position leaves the default 0.
    if (std::isfinite(dSeconds) && dSeconds > 0)
        position.dSeconds = dSeconds;
    position.bWatched = stored.value(QStringLiteral("watched")).toBool();
    return position;
}

bool PlaybackPosition::write(const QString &sFolder) const
{
    // The save time is not stored, since read() takes it from the file itself.
    const QJsonObject stored{{QStringLiteral("position"), dSeconds}, {QStringLiteral("watched"), bWatched}};
    return WholeFile::write(MovieFiles::path(sFolder, MovieFiles::Position),
                            QJsonDocument(stored).toJson(QJsonDocument::Compact));
}
