// Client text as a path below the root folder. The root is a fixed tree in
// a temporary folder, with links that lead inside it, out of it, to itself,
// in a loop and nowhere, a FIFO, and a sibling folder outside it. The first
// byte picks the root as given by its real path or through a link to it;
// the rest is the text, read as UTF-8.
#include "fuzzcheck.h"

#include "core/pathguard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Tree
{
    QTemporaryDir base;
    QString sRoot;
    QString sRootLink;
    QString sCanonicalRoot;

    Tree()
    {
        FUZZ_CHECK(base.isValid());
        sRoot = base.filePath(QStringLiteral("root"));
        sRootLink = base.filePath(QStringLiteral("root-link"));
        FUZZ_CHECK(QDir().mkpath(sRoot + QStringLiteral("/movie/sub")));
        FUZZ_CHECK(QDir().mkpath(base.filePath(QStringLiteral("outside"))));
        for (const char *pFile : {"root/movie/stream.m3u8", "root/movie/stream-001.ts", "root/movie/sub/deep.ts",
                                  "outside/secret.ts"}) {
            QFile file(base.filePath(QString::fromLatin1(pFile)));
            FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        }
        const struct
        {
            const char *pTarget;
            const char *pLink;
        } links[] = {{"movie", "root/link-in"},    {"movie/stream.m3u8", "root/link-file"},
                     {"../outside", "root/link-out"}, {"/etc", "root/link-abs"},
                     {".", "root/link-self"},      {"..", "root/link-up"},
                     {"missing", "root/dangling"},  {"loop", "root/loop"},
                     {"root", "root-link"}};
        for (const auto &link : links) {
            const QByteArray path = QFile::encodeName(base.filePath(QString::fromLatin1(link.pLink)));
            FUZZ_CHECK(::symlink(link.pTarget, path.constData()) == 0);
        }
        FUZZ_CHECK(::mkfifo(QFile::encodeName(sRoot + QStringLiteral("/fifo")).constData(), 0600) == 0);
        sCanonicalRoot = QFileInfo(sRoot).canonicalFilePath();
        FUZZ_CHECK(!sCanonicalRoot.isEmpty());
    }
};

const Tree &tree()
{
    static const Tree instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    if (iSize == 0)
        return 0;
    const Tree &fixed = tree();
    const QString sRoot = (pData[0] & 1) ? fixed.sRootLink : fixed.sRoot;
    const QString sText = QString::fromUtf8(reinterpret_cast<const char *>(pData + 1), static_cast<qsizetype>(iSize - 1));

    const bool bControl = hasControlCode(sText);
    FUZZ_CHECK(PathGuard::hasControlCharacters(sText) == bControl);

    if (PathGuard::isPlainName(sText)) {
        // One name directly below the root, which no clean-up of the joined
        // path would move elsewhere.
        const QString sJoined = sRoot + u'/' + sText;
        FUZZ_CHECK(!bControl && QDir::cleanPath(sJoined) == sJoined);
    }

    const QString sResolved = PathGuard::resolveInside(sRoot, sText);
    if (sResolved.isNull())
        return 0;
    FUZZ_CHECK(!bControl);
    FUZZ_CHECK(sResolved.startsWith(fixed.sCanonicalRoot + u'/'));
    FUZZ_CHECK(sResolved.size() > fixed.sCanonicalRoot.size() + 1);
    FUZZ_CHECK(QFileInfo(sResolved).canonicalFilePath() == sResolved);

    // Opening never blocks (the FIFO) and gives regular files only.
    const int fd = PathGuard::openRegularFile(sResolved);
    if (fd >= 0) {
        struct stat status {};
        FUZZ_CHECK(::fstat(fd, &status) == 0 && S_ISREG(status.st_mode));
        ::close(fd);
    }
    return 0;
}
