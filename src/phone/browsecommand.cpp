#include "phone/browsecommand.h"

#include "core/jsonstring.h"
#include "core/logger.h"
#include "http/bodylog.h"
#include "library/folderlisting.h"
#include "phone/phonerequest.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Most names need no escaping: they are used as they are, without the copy
// that JsonString::escape makes.
QString jsonText(const QString &sValue)
{
    for (const QChar c : sValue) {
        if (JsonString::needsEscape(c))
            return JsonString::escape(sValue);
    }
    return sValue;
}

} // namespace

HttpAnswer BrowseCommand::answer(const HttpRequest &request)
{
    const QString sDir = PhoneRequest(request).browseDir();
    QString sBody;
    if (!QFileInfo::exists(sDir)) {
        sBody = QStringLiteral("{\"result\":\"\",\"errorMessage\":\"File or folder not found\"}");
    } else {
        sBody = m_cache.find(sDir);
        if (sBody.isNull())
            sBody = listing(sDir);
    }
    // Only written in verbose mode; a large body costs time to log even when
    // its lines are not written.
    if (Logger::writes(0))
        BodyLog::write(QStringLiteral("HTTP response browse"), sBody);
    return body(sBody);
}

QString BrowseCommand::listing(const QString &sDir)
{
    const BrowseCache::Ticket ticket = m_cache.prepare(sDir);
    QString sBody;
    // Folders and files in one name order, ignoring case, as QDir sorts
    // them. Hidden entries and system entries (sockets, FIFOs, devices,
    // broken links) are left out; links are typed by their target.
    QList<FolderListing::Entry> entries = FolderListing::read(sDir);
    FolderListing::sortByName(&entries);

    // Each path is the folder's absolute path, cleaned as
    // QFileInfo::absoluteFilePath cleans it, and the name.
    const QString sFolder = QDir(sDir).absolutePath();
    const QString sPrefix = jsonText(sFolder.endsWith(u'/') ? sFolder : sFolder + u'/');

    const QStringView opening(u"{\"files\" : [ \r\n");
    const QStringView name(u"{ \"name\" :\"");
    const QStringView path(u"\",   \"path\" :\"");
    const QStringView type(u"\",   \"type\" :\"");
    const QStringView folder(u"dir\" }");
    const QStringView file(u"file\" }");
    const QStringView separator(u",\r\n");
    const QString sRoot = jsonText(sDir);
    qsizetype iSize = opening.size() + 32 + sRoot.size();
    for (const FolderListing::Entry &entry : std::as_const(entries))
        iSize += name.size() + path.size() + type.size() + file.size() + separator.size() + sPrefix.size() + 2 * entry.sName.size();
    sBody.reserve(iSize);

    sBody += opening;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const FolderListing::Entry &entry = entries.at(i);
        const QString sName = jsonText(entry.sName);
        if (i > 0)
            sBody += separator;
        sBody += name;
        sBody += sName;
        sBody += path;
        sBody += sPrefix;
        sBody += sName;
        sBody += type;
        sBody += entry.bFolder ? folder : file;
    }
    sBody += u"\r\n], \"root\":\"";
    sBody += sRoot;
    sBody += u"\"}";

    // A link's entry follows its target, which this folder's watch does
    // not see.
    const bool bHasLinks = std::any_of(entries.cbegin(), entries.cend(),
                                       [](const FolderListing::Entry &entry) { return entry.bLink; });
    m_cache.keep(ticket, bHasLinks ? QString() : sBody);
    return sBody;
}
