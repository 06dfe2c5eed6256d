#include "phone/phonerequest.h"

#include "core/settings.h"
#include "http/httprequest.h"
#include "http/urlparser.h"

#include <QRegularExpression>

PhoneRequest::PhoneRequest(const HttpRequest &request)
    : m_sTarget(request.target())
{
}

QString PhoneRequest::extractDirFromBrowse(QString url)
{
    static const QRegularExpression expression(QStringLiteral("/secure\\?command=browse&dir=(.*)"), UrlParser::Greedy);
    return UrlParser::firstCapture(expression, UrlParser::decode(url));
}

QString PhoneRequest::extractDirFromGetPath(QString url)
{
    QString sResult;
    if (url.contains(QStringLiteral("...home..."), Qt::CaseSensitive))
        sResult = homeStartFolder();
    if (url.contains(QStringLiteral("...drives..."), Qt::CaseSensitive))
        sResult = drivesStartFolder();
    return sResult;
}

QString PhoneRequest::extractNameFromDelete(QString url)
{
    static const QRegularExpression expression(QStringLiteral("/secure\\?command=delete&name=(.*)"), UrlParser::Greedy);
    return UrlParser::firstCapture(expression, UrlParser::decode(url));
}

QString PhoneRequest::extractValue(QString key, QString url)
{
    // The key is put in as plain text; keys that take digits only get a
    // digit pattern, so a later KEY=DIGITS& is found past a non-numeric one.
    QString sPattern = QStringLiteral("%1=(.*)&").arg(key);
    if (key == QLatin1String("sout"))
        sPattern = QStringLiteral("sout=(.*)&");
    if (key == QLatin1String("width") || key == QLatin1String("fr") || key == QLatin1String("ab")
        || key == QLatin1String("vb"))
        sPattern = QStringLiteral("%1=(\\d+)&").arg(key);
    const QRegularExpression expression(sPattern, UrlParser::Minimal);
    return UrlParser::firstCapture(expression, url);
}

QHash<QString, QString> PhoneRequest::extractSetFromCreate(QString url)
{
    static const QRegularExpression secure(QStringLiteral("^/secure"), UrlParser::Minimal);
    // "\z": the value runs to the very end of the part, line feeds included.
    static const QRegularExpression pair(QStringLiteral("^(\\w+)=(.*)\\z"), UrlParser::Minimal);

    // Split at the raw "&" first and decode each part afterwards, so that an
    // encoded "%26" stays inside its value (a file name with "&" in it).
    QHash<QString, QString> hParams;
    const QStringList rawParts = url.split(QLatin1Char('&'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString &sRawPart : rawParts) {
        const QString sPart = UrlParser::decode(sRawPart);
        if (secure.match(sPart).hasMatch())
            continue;
        const QRegularExpressionMatch match = pair.match(sPart);
        if (match.hasMatch())
            hParams.insert(match.captured(1), match.captured(2));
    }
    return hParams;
}
