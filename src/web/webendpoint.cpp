#include "web/webendpoint.h"

#include "core/logger.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The page loads nothing from elsewhere and runs no inline script; hls.js
// feeds the video element through blob: URLs (Media Source Extensions) and
// runs its worker from one; its subtitle <track> elements start from an
// empty data: WebVTT.
const QByteArray kContentSecurityPolicy
    = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
      "media-src 'self' blob: data:; worker-src 'self' blob:; connect-src 'self'; object-src 'none'; "
      "base-uri 'none'; frame-ancestors 'none'; form-action 'none'";

} // namespace

QString WebEndpoint::resourceFor(const QString &sPath)
{
    if (sPath == Prefix || sPath == Prefix + QLatin1Char('/'))
        return QStringLiteral(":/web/index.html");
    if (!sPath.startsWith(Prefix + QLatin1Char('/')))
        return QString();
    const QString sName = sPath.mid(Prefix.size() + 1);
    // Plain names of plain files only: no "..", no folders in the query.
    static const QRegularExpression plain(QStringLiteral("\\A(lib/)?[a-z0-9][a-z0-9.-]*\\z"));
    if (!plain.match(sName).hasMatch() || sName.contains(QLatin1String("..")))
        return QString();
    const QString sResource = QStringLiteral(":/web/") + sName;
    return QFileInfo(sResource).isFile() ? sResource : QString();
}

QByteArray WebEndpoint::contentType(const QString &sResource)
{
    if (sResource.endsWith(QLatin1String(".html")))
        return "text/html; charset=utf-8";
    if (sResource.endsWith(QLatin1String(".js")) || sResource.endsWith(QLatin1String(".mjs")))
        return "text/javascript; charset=utf-8";
    if (sResource.endsWith(QLatin1String(".css")))
        return "text/css; charset=utf-8";
    if (sResource.endsWith(QLatin1String(".svg")))
        return "image/svg+xml";
    return "text/plain; charset=utf-8";
}

HttpAnswer WebEndpoint::answer(const HttpRequest &request)
{
    // The query part (the player's choice of HLS player) is the page's own.
    const QString sPath = request.path().section(QLatin1Char('?'), 0, 0);
    const QString sResource = resourceFor(sPath);
    QFile file(sResource);
    if (sResource.isNull() || !file.open(QIODevice::ReadOnly)) {
        return HttpAnswer::standard(404, "text/plain; charset=utf-8", "Not found\n");
    }
    Logger::debug(QStringLiteral("HTTP web %1").arg(sResource));
    // The files are compiled in: a page opened again revalidates each one
    // and gets 304 for what it has.
    const QByteArray body = file.readAll();
    const QByteArray tag = '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(32) + '"';
    const HttpAnswer::Fields fields{{"ETag", tag},
                                    {"Cache-Control", "no-cache"},
                                    {"Referrer-Policy", "no-referrer"},
                                    {"Content-Security-Policy", kContentSecurityPolicy}};
    if (request.field("if-none-match").trimmed() == tag)
        return HttpAnswer::standard(304, QByteArray(), QByteArray(), fields);
    return HttpAnswer::standard(200, contentType(sResource), body, fields);
}
