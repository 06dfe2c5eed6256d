#include "api/browsecommand.h"

#include "core/jsonstring.h"
#include "http/httprequest.h"
#include "http/response.h"

#include <QDir>
#include <QFileInfo>

QString BrowseCommand::answer(const HttpRequest &request)
{
    const QString sDir = request.browseDir();
    QString sBody;
    if (!QFileInfo::exists(sDir)) {
        sBody = QStringLiteral("{\"result\":\"\",\"errorMessage\":\"File or folder not found\"}");
    } else {
        // Folders and files in one name order, ignoring case. Hidden entries
        // and system entries (sockets, FIFOs, devices, broken links) are left
        // out; links are typed by their target.
        const QFileInfoList entries = QDir(sDir).entryInfoList(
            QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        QStringList items;
        items.reserve(entries.size());
        for (const QFileInfo &entry : entries) {
            items << QStringLiteral("{ \"name\" :\"%1\", ").arg(JsonString::escape(entry.fileName()))
                    + QStringLiteral("  \"path\" :\"%1\", ").arg(JsonString::escape(entry.absoluteFilePath()))
                    + QStringLiteral("  \"type\" :\"%1\" }")
                          .arg(entry.isDir() ? QStringLiteral("dir") : QStringLiteral("file"));
        }
        sBody = QStringLiteral("{\"files\" : [ \r\n") + items.join(QStringLiteral(",\r\n"))
            + QStringLiteral("\r\n], \"root\":\"%1\"}").arg(JsonString::escape(sDir));
    }
    Response::logBody(QStringLiteral("HTTP response browse"), sBody);
    return sBody;
}
