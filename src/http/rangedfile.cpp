/*
 * Answers from the state of the opened file: its size and modification time give the validators,
 * the conditional fields are weighed against them, and only then is a range read. If-Range can
 * still turn a part back into the whole file. The 200, 206, 304 and 416 answers share one set of
 * fields, so each carries the same validators.
 */
#include "http/rangedfile.h"

#include "http/httprequest.h"
#include "http/requesthead.h"
#include "http/responsewriter.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// [rfc9110] 13.1.2: "*" or a list of tags, compared weakly.
bool noneMatchHolds(const QByteArray &field, const QByteArray &tag)
{
    const QByteArray trimmed = field.trimmed();
    if (trimmed == "*")
        return true;
    // Weak comparison drops W/ on both sides, so W/"5-a" matches "5-a".
    const QByteArray bare = tag.startsWith("W/") ? tag.mid(2) : tag;
    for (QByteArray candidate : trimmed.split(',')) {
        candidate = candidate.trimmed();
        if (candidate.startsWith("W/"))
            candidate = candidate.mid(2);
        if (candidate == bare)
            return true;
    }
    return false;
}

// Digits only, so a sign or an empty text fails; the limit of 18 digits keeps toLongLong from
// overflowing.
bool readOffset(const QByteArray &text, qint64 *pValue)
{
    if (!RequestHead::isDecimal(text))
        return false;
    *pValue = text.toLongLong();
    return true;
}

} // namespace

// Sets pRange only when it returns Part, and then 0 <= iFirst <= iLast < iSize holds.
RangedFile::Ask RangedFile::parseRange(const QByteArray &field, qint64 iSize, Range *pRange)
{
    // [rfc9110] 14.1.2: "bytes=" then one range; anything else is taken as
    // no Range at all.
    const QByteArray value = field.trimmed();
    if (!value.toLower().startsWith("bytes="))
        return Ask::Whole;
    const QByteArray asked = value.mid(6).trimmed();
    if (asked.contains(','))
        return Ask::Whole;
    const qsizetype iDash = asked.indexOf('-');
    if (iDash < 0)
        return Ask::Whole;
    const QByteArray first = asked.left(iDash).trimmed();
    const QByteArray last = asked.mid(iDash + 1).trimmed();
    qint64 iFirst = 0;
    qint64 iLast = 0;
    if (first.isEmpty()) {
        // The last N bytes.
        if (!readOffset(last, &iLast))
            return Ask::Whole;
        // No last byte exists to send, either because none was asked for or because the file is
        // empty.
        if (iLast == 0 || iSize == 0)
            return Ask::Unsatisfiable;
        // For 1000 bytes, "-200" gives 800 to 999; "-5000" is held at 0 and gives the whole file,
        // still as a Part.
        pRange->iFirst = qMax<qint64>(0, iSize - iLast);
        pRange->iLast = iSize - 1;
        return Ask::Part;
    }
    if (!readOffset(first, &iFirst))
        return Ask::Whole;
    if (last.isEmpty()) {
        // In an empty file this is -1, but the size check below refuses the range before it is
        // used.
        iLast = iSize - 1;
    } else if (!readOffset(last, &iLast) || iLast < iFirst) {
        // A reversed range such as "9-5" is invalid rather than unsatisfiable, so it is ruled out
        // before the size is looked at.
        return Ask::Whole;
    }
    if (iFirst >= iSize)
        return Ask::Unsatisfiable;
    pRange->iFirst = iFirst;
    // An end past the file is cut: "900-5000" of 1000 bytes gives 900 to 999.
    pRange->iLast = qMin(iLast, iSize - 1);
    return Ask::Part;
}

QByteArray RangedFile::entityTag(qint64 iSize, qint64 iModifiedNs)
{
    return '"' + QByteArray::number(iSize, 16) + '-' + QByteArray::number(iModifiedNs, 16) + '"';
}

HttpAnswer RangedFile::answer(const HttpRequest &request, std::shared_ptr<QFile> pFile, const QByteArray &contentType,
                              const HttpAnswer::Fields &fields, const QString &sLabel)
{
    struct stat status;
    // Asks the open descriptor, not the path, so size and time belong to the very file that is
    // sent even if its name now leads to another.
    if (::fstat(pFile->handle(), &status) != 0)
        return HttpAnswer::error(404, QStringLiteral("Not found"));
    const qint64 iSize = status.st_size;
    const qint64 iModifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    const QByteArray tag = entityTag(iSize, iModifiedNs);
    // Whole seconds, as an HTTP date carries no more; with the nanoseconds kept, the file would
    // look newer than the date the client got from here.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec, Qt::UTC);
    const QByteArray lastModified = ResponseWriter::httpDate(modified);
    const HttpAnswer::Fields own
        = HttpAnswer::Fields{{"Accept-Ranges", "bytes"}, {"ETag", tag}, {"Last-Modified", lastModified}} + fields;

    // [rfc9110] 13.2.2: If-None-Match first; If-Modified-Since only without it.
    if (request.hasField("if-none-match")) {
        if (noneMatchHolds(request.field("if-none-match"), tag))
            return HttpAnswer::standard(304, QByteArray(), QByteArray(), own);
    } else if (request.hasField("if-modified-since")) {
        const QDateTime since = ResponseWriter::fromHttpDate(request.field("if-modified-since"));
        // A date that cannot be read counts as no condition.
        if (since.isValid() && modified <= since)
            return HttpAnswer::standard(304, QByteArray(), QByteArray(), own);
    }

    Range range;
    Ask ask = request.hasField("range") ? parseRange(request.field("range"), iSize, &range) : Ask::Whole;
    // [rfc9110] 13.1.5: a range only of the file the client has; a date
    // only when it is the file's exactly.
    if (ask != Ask::Whole && request.hasField("if-range")) {
        const QByteArray validator = request.field("if-range").trimmed();
        // A leading quote marks a strong tag. A weak one starts with W/, so it is compared with
        // the date, fails, and gets the whole file.
        const bool bSame = validator.startsWith('"') ? validator == tag : validator == lastModified;
        if (!bSame)
            ask = Ask::Whole;
    }
    switch (ask) {
    case Ask::Whole:
        return HttpAnswer::filePart(200, std::move(pFile), 0, iSize, contentType, own, sLabel);
    case Ask::Unsatisfiable:
        return HttpAnswer::standard(416, QByteArray(), QByteArray(),
                                    own + HttpAnswer::Fields{{"Content-Range", "bytes */" + QByteArray::number(iSize)}});
    case Ask::Part:
        break;
    }
    const QByteArray contentRange = "bytes " + QByteArray::number(range.iFirst) + '-' + QByteArray::number(range.iLast)
                                    + '/' + QByteArray::number(iSize);
    // Both ends are inclusive, hence the + 1: 800 to 999 is 200 bytes.
    return HttpAnswer::filePart(206, std::move(pFile), range.iFirst, range.iLast - range.iFirst + 1, contentType,
                                own + HttpAnswer::Fields{{"Content-Range", contentRange}}, sLabel);
}
