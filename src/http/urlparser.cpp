#include "http/urlparser.h"

#include "core/settings.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// Case-sensitive matching where "." also matches a line feed and "\w" is a
// Unicode word character, as the URL fields have always been matched.
constexpr QRegularExpression::PatternOptions kGreedy =
    QRegularExpression::DotMatchesEverythingOption | QRegularExpression::UseUnicodePropertiesOption;
// Minimal mode: every quantifier takes as little as it can.
constexpr QRegularExpression::PatternOptions kMinimal = kGreedy | QRegularExpression::InvertedGreedinessOption;

// Capture 1 of the first match anywhere in the text, or a null string.
QString firstCapture(const QRegularExpression &expression, const QString &text)
{
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch() || expression.captureCount() < 1)
        return QString();
    return match.captured(1);
}

} // namespace

QString UrlParser::decode(const QString &url)
{
    return QUrl::fromPercentEncoding(url.toLatin1());
}

QString UrlParser::extractCommand(QString url)
{
    static const QRegularExpression expression(QStringLiteral("/secure\\?command=(\\w+)"), kGreedy);
    return firstCapture(expression, url);
}

QString UrlParser::extractDirFromBrowse(QString url)
{
    static const QRegularExpression expression(QStringLiteral("/secure\\?command=browse&dir=(.*)"), kGreedy);
    return firstCapture(expression, decode(url));
}

QString UrlParser::extractDirFromGetPath(QString url)
{
    QString sResult;
    if (url.contains(QStringLiteral("...home..."), Qt::CaseSensitive))
        sResult = homeStartFolder();
    if (url.contains(QStringLiteral("...drives..."), Qt::CaseSensitive))
        sResult = drivesStartFolder();
    return sResult;
}

QString UrlParser::extractNameFromPlaylist(QString url)
{
    static const QRegularExpression expression(QStringLiteral("/(.*)/stream"), kGreedy);
    return firstCapture(expression, decode(url));
}

QString UrlParser::extractTagFromPlaylist(QString url)
{
    static const QRegularExpression expression(QStringLiteral("tag=(.*)"), kGreedy);
    return firstCapture(expression, url);
}

QString UrlParser::extractNameFromDelete(QString url)
{
    static const QRegularExpression expression(QStringLiteral("/secure\\?command=delete&name=(.*)"), kGreedy);
    return firstCapture(expression, decode(url));
}

QString UrlParser::extractValue(QString key, QString url)
{
    // The key is put in as plain text; keys that take digits only get a
    // digit pattern, so a later KEY=DIGITS& is found past a non-numeric one.
    QString sPattern = QStringLiteral("%1=(.*)&").arg(key);
    if (key == QLatin1String("sout"))
        sPattern = QStringLiteral("sout=(.*)&");
    if (key == QLatin1String("width") || key == QLatin1String("fr") || key == QLatin1String("ab")
        || key == QLatin1String("vb"))
        sPattern = QStringLiteral("%1=(\\d+)&").arg(key);
    const QRegularExpression expression(sPattern, kMinimal);
    return firstCapture(expression, url);
}

QHash<QString, QString> UrlParser::extractSetFromCreate(QString url)
{
    static const QRegularExpression secure(QStringLiteral("^/secure"), kMinimal);
    // "\z": the value runs to the very end of the part, line feeds included.
    static const QRegularExpression pair(QStringLiteral("^(\\w+)=(.*)\\z"), kMinimal);

    // Split at the raw "&" first and decode each part afterwards, so that an
    // encoded "%26" stays inside its value (a file name with "&" in it).
    QHash<QString, QString> hParams;
    const QStringList rawParts = url.split(QLatin1Char('&'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString &sRawPart : rawParts) {
        const QString sPart = decode(sRawPart);
        if (secure.match(sPart).hasMatch())
            continue;
        const QRegularExpressionMatch match = pair.match(sPart);
        if (match.hasMatch())
            hParams.insert(match.captured(1), match.captured(2));
    }
    return hParams;
}
