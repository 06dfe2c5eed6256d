// The movie record read from a movie folder. The input holds params.txt, and
// after its first zero byte the playlist; without a zero byte the folder
// has no playlist. Both are written into one movie folder below a temporary
// root, from scratch for every input.
#include "fuzzcheck.h"

#include "library/movie.h"
#include "library/moviefiles.h"
#include "library/moviefolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

QString movieFolder()
{
    static QTemporaryDir root;
    static const QString sFolder = [] {
        FUZZ_CHECK(root.isValid());
        const QString sPath = root.filePath(QStringLiteral("movie"));
        FUZZ_CHECK(QDir().mkpath(sPath));
        return sPath;
    }();
    return sFolder;
}

void writeFile(const QString &sPath, const QByteArray &bytes)
{
    QFile file(sPath);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

QByteArray readFile(const QString &sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void checkRecord(const Movie &movie)
{
    static const QRegularExpression status(QStringLiteral("\\A(not processed|complete|segments-[0-9]+)\\z"));
    FUZZ_CHECK(status.match(movie.status()).hasMatch());
    FUZZ_CHECK(movie.name() == QLatin1String("movie"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(movie.paramsJson().toUtf8(), &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject());
    for (const QChar c : movie.paramsJson())
        FUZZ_CHECK(c.unicode() >= 0x20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    const QByteArray input(reinterpret_cast<const char *>(pData), static_cast<qsizetype>(iSize));
    const QString sFolder = movieFolder();
    const QString sPlaylistPath = MovieFiles::path(sFolder, MovieFiles::Playlist);
    const QString sCompletePath = MovieFiles::path(sFolder, MovieFiles::Complete);

    const qsizetype iZero = input.indexOf('\0');
    writeFile(MovieFiles::path(sFolder, MovieFiles::Params), iZero < 0 ? input : input.left(iZero));
    QFile::remove(sCompletePath);
    QFile::remove(sPlaylistPath);
    const bool bPlaylist = iZero >= 0;
    const QByteArray playlist = bPlaylist ? input.mid(iZero + 1) : QByteArray();
    if (bPlaylist)
        writeFile(sPlaylistPath, playlist);

    {
        const Movie movie(sFolder);
        checkRecord(movie);
        if (!bPlaylist) {
            FUZZ_CHECK(movie.status() == QLatin1String("not processed"));
            return 0;
        }
        // The playlist is read as text, which drops every carriage return.
        const bool bEnded = QByteArray(playlist).replace('\r', QByteArray()).contains(MovieFolder::EndListTag.toLatin1());
        FUZZ_CHECK(bEnded == (movie.status() == Movie::CompleteStatus));
        FUZZ_CHECK(bEnded == QFile::exists(sCompletePath));
        if (!bEnded)
            FUZZ_CHECK(readFile(sPlaylistPath) == playlist);
    }

    // A finished movie's playlist is patched once: a later record of the same
    // folder leaves it as it is.
    const QByteArray seen = readFile(sPlaylistPath);
    const Movie again(sFolder);
    checkRecord(again);
    FUZZ_CHECK(again.status() == Movie::CompleteStatus || !QFile::exists(sCompletePath));
    FUZZ_CHECK(readFile(sPlaylistPath) == seen);
    return 0;
}
