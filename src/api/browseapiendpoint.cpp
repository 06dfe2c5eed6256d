/*
 * Answers with a folder's entries, or with two fixed start folders when no folder is named. The
 * path is checked as text before the disk is touched, then as a folder, and only then is it read.
 * Both kinds of answer have the same three fields, "dir", "parent" and "entries", so a client can
 * show them with the same code.
 */
#include "api/browseapiendpoint.h"

#include "api/apierror.h"
#include "core/pathguard.h"
#include "core/settings.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "library/folderlisting.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

QJsonObject entry(const QString &sName, const QString &sPath, bool bFolder)
{
    return QJsonObject{{QStringLiteral("name"), sName},
                       {QStringLiteral("path"), sPath},
                       {QStringLiteral("type"), bFolder ? QStringLiteral("dir") : QStringLiteral("file")}};
}

} // namespace

// Judges by the name alone and never opens the file. "Film.MKV" passes, because the extension is
// compared in lower case.
bool BrowseApiEndpoint::isVideoName(const QString &sName)
{
    static const QSet<QString> extensions = {
        QStringLiteral("3gp"), QStringLiteral("asf"), QStringLiteral("avi"),  QStringLiteral("divx"),
        QStringLiteral("flv"), QStringLiteral("m2ts"), QStringLiteral("m4v"), QStringLiteral("mkv"),
        QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("mpeg"), QStringLiteral("mpg"),
        QStringLiteral("mts"), QStringLiteral("ogv"), QStringLiteral("ts"),   QStringLiteral("vob"),
        QStringLiteral("webm"), QStringLiteral("wmv"),
    };
    const qsizetype iDot = sName.lastIndexOf(QLatin1Char('.'));
    // The dot must not come first: ".mp4" is a hidden file without an extension. A name without a
    // dot gives -1 and fails the same test.
    return iDot > 0 && extensions.contains(sName.mid(iDot + 1).toLower());
}

HttpAnswer BrowseApiEndpoint::answer(const HttpRequest &request)
{
    const QString sDir = request.queryField(QStringLiteral("dir"));
    if (sDir.isEmpty()) {
        // The start folders belong to no common folder, so "dir" and "parent" are JSON null here.
        const QJsonArray starts{entry(QStringLiteral("Home"), homeStartFolder(), true),
                                entry(QStringLiteral("Drives"), drivesStartFolder(), true)};
        const QJsonObject result{{QStringLiteral("dir"), QJsonValue()},
                                 {QStringLiteral("parent"), QJsonValue()},
                                 {QStringLiteral("entries"), starts}};
        return HttpAnswer::json(200, QJsonDocument(result).toJson(QJsonDocument::Compact));
    }
    if (PathGuard::hasControlCharacters(sDir)) {
        return ApiError::answer(ApiError::Code::ControlCharacter);
    }
    // Absolute and clean: no ".", ".." or doubled "/" to read differently.
    if (!QDir::isAbsolutePath(sDir) || QDir::cleanPath(sDir) != sDir) {
        return ApiError::answer(ApiError::Code::NotAbsoluteAndClean);
    }
    const QFileInfo info(sDir);
    // Existence is tested first, so that a missing path gets a 404 and a plain file the 400 of
    // NotAFolder.
    if (!info.exists()) {
        return ApiError::answer(ApiError::Code::FolderNotFound);
    }
    if (!info.isDir()) {
        return ApiError::answer(ApiError::Code::NotAFolder);
    }

    QList<FolderListing::Entry> listing = FolderListing::read(sDir);
    FolderListing::sortByName(&listing);
    // Names are appended to this prefix as they are, with no separator put in between.
    const QString sPrefix = PathGuard::folderPrefix(sDir);
    // One pass over the sorted listing fills two arrays, so each keeps the name order; joining
    // them puts all folders ahead of the files.
    QJsonArray folders;
    QJsonArray files;
    for (const FolderListing::Entry &item : std::as_const(listing)) {
        // An entry that is neither a folder nor a file with a video extension is left out without
        // an error.
        if (item.bFolder)
            folders.append(entry(item.sName, sPrefix + item.sName, true));
        else if (item.bFile && isVideoName(item.sName))
            files.append(entry(item.sName, sPrefix + item.sName, false));
    }
    for (const QJsonValue &file : std::as_const(files))
        folders.append(file);
    // The root has no parent, and the null string becomes JSON null below. Otherwise the last part
    // is cut off: "/media/films" gives "/media", and "/media" gives "/".
    const QString sParent = sDir == QLatin1String("/") ? QString() : QFileInfo(sDir).path();
    const QJsonObject result{{QStringLiteral("dir"), sDir},
                             {QStringLiteral("parent"), sParent.isNull() ? QJsonValue() : QJsonValue(sParent)},
                             {QStringLiteral("entries"), folders}};
    return HttpAnswer::json(200, QJsonDocument(result).toJson(QJsonDocument::Compact));
}
