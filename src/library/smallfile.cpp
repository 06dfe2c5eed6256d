/*
 * Reads a file into the caller's array with plain POSIX calls, growing it in steps of at most 64
 * KiB until the file ends or the limit is reached.
 */
#include "library/smallfile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

bool SmallFile::read(const QString &sPath, qsizetype iLimit, QByteArray *pBytes)
{
    pBytes->clear();
    const int iFd = ::open(QFile::encodeName(sPath).constData(), O_RDONLY | O_CLOEXEC);
    if (iFd < 0)
        return false;
    constexpr qsizetype kChunk = 64 * 1024;
    bool bOk = true;
    while (pBytes->size() < iLimit) {
        const qsizetype iOld = pBytes->size();
        const qsizetype iWant = qMin(kChunk, iLimit - iOld);
        pBytes->resize(iOld + iWant);
        const ssize_t iRead = ::read(iFd, pBytes->data() + iOld, size_t(iWant));
        if (iRead < 0 && errno == EINTR) {
            // A signal interrupted the read: the room just added is taken back before the retry.
            pBytes->resize(iOld);
            continue;
        }
        pBytes->resize(iOld + qMax<qsizetype>(iRead, 0));
        if (iRead <= 0) {
            bOk = iRead == 0;
            break;
        }
    }
    ::close(iFd);
    // A partial read is not handed out, so false comes with an empty array.
    if (!bOk)
        pBytes->clear();
    return bOk;
}
