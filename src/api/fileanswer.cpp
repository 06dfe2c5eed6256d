/*
 * Reads a small file whole into an answer, or gives the error the caller chose. served() first
 * resolves a path below the root, then goes on to read().
 */
#include "api/fileanswer.h"

#include "core/pathguard.h"

#include <QFile>

HttpAnswer FileAnswer::read(const QString &sPath, const QByteArray &contentType, const QByteArray &cacheControl,
                            ApiError::Code missing)
{
    QFile file;
    // The size is asked of the opened file; exactly Limit bytes still pass, one more is refused.
    if (sPath.isEmpty() || !PathGuard::openRegularFile(&file, sPath) || file.size() > Limit)
        return ApiError::answer(missing);
    const QByteArray body = file.read(Limit);
    return HttpAnswer::standard(200, contentType, body, {{"Cache-Control", cacheControl}});
}

HttpAnswer FileAnswer::served(const QString &sRootFolder, const QString &sRelative, const QByteArray &contentType,
                              const QByteArray &cacheControl, ApiError::Code missing)
{
    const QString sResolved = PathGuard::resolveServed(sRootFolder, sRelative);
    if (sResolved.isNull())
        return ApiError::answer(missing);
    return read(sResolved, contentType, cacheControl, missing);
}
