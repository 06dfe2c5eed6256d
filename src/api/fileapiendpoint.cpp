/*
 * Sends a video file from the disk as it stands. answer() checks the path given in the query,
 * opens the file and passes the open handle on to RangedFile, with a type picked by the ending.
 */
#include "api/fileapiendpoint.h"

#include "api/apierror.h"
#include "api/mediapath.h"
#include "core/pathguard.h"
#include "http/httprequest.h"
#include "http/rangedfile.h"

#include <QFile>
#include <QHash>

#include <memory>

QByteArray FileApiEndpoint::contentType(const QString &sName)
{
    static const QHash<QString, QByteArray> types = {
        {QStringLiteral("mp4"), "video/mp4"},       {QStringLiteral("m4v"), "video/mp4"},
        {QStringLiteral("mov"), "video/quicktime"}, {QStringLiteral("webm"), "video/webm"},
        {QStringLiteral("mkv"), "video/x-matroska"}, {QStringLiteral("ogv"), "video/ogg"},
        {QStringLiteral("ts"), "video/mp2t"},       {QStringLiteral("m2ts"), "video/mp2t"},
        {QStringLiteral("mts"), "video/mp2t"},      {QStringLiteral("avi"), "video/x-msvideo"},
        {QStringLiteral("mpg"), "video/mpeg"},      {QStringLiteral("mpeg"), "video/mpeg"},
        {QStringLiteral("3gp"), "video/3gpp"},      {QStringLiteral("wmv"), "video/x-ms-wmv"},
        {QStringLiteral("flv"), "video/x-flv"},
    };
    // Only what follows the last dot counts, in lower case: "Film.TS" gives video/mp2t. answer()
    // passes a whole path, so for "/a.b/film" the ending is "b/film", which is not in the table
    // and gives the general type.
    const qsizetype iDot = sName.lastIndexOf(QLatin1Char('.'));
    return iDot < 0 ? QByteArray("application/octet-stream")
                    : types.value(sName.mid(iDot + 1).toLower(), QByteArray("application/octet-stream"));
}

HttpAnswer FileApiEndpoint::answer(const HttpRequest &request)
{
    const QString sFile = request.queryField(QStringLiteral("file"));
    if (const std::optional<HttpAnswer> refused = ApiError::refusal(MediaPath::check(sFile)))
        return *refused;
    // Opened once, as a regular file: what is checked is what is sent.
    auto pFile = std::make_shared<QFile>();
    // The file can vanish between the check and the opening; the client then gets the refusal for
    // a missing file. The dereference relies on refusal() holding an answer for Missing.
    if (!PathGuard::openRegularFile(pFile.get(), sFile))
        return *ApiError::refusal(MediaPath::Verdict::Missing);
    // Revalidated at each use: the file may be replaced under its name.
    return RangedFile::answer(request, std::move(pFile), contentType(sFile), {{"Cache-Control", "no-cache"}},
                              request.target());
}
