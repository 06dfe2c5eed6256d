/*
 * Holds one request and reads its parts out of the target as received. resourcePath() and
 * queryField() use the strict decoder here, which refuses text that is not UTF-8; the path and the
 * playlist fields come from UrlParser.
 */
#include "http/httprequest.h"

#include "http/urlparser.h"

#include <QStringDecoder>

#include <optional>

namespace {

// Percent-decoding to UTF-8 that refuses what is not UTF-8, rather than
// turning it into replacement characters that might name another file.
std::optional<QString> decodeStrict(QByteArray encoded, bool bPlusIsBlank)
{
    // Before the percent-decoding, so that an escaped plus survives: "a+b%2Bc" becomes "a b+c".
    if (bPlusIsBlank)
        encoded.replace('+', ' ');
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded);
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs only on assignment to a QString, so hasError() must come after it.
    QString sText = toUtf16(bytes);
    if (toUtf16.hasError())
        return std::nullopt;
    // Empty text is made non-null, since callers turn a refusal into null.
    return sText.isNull() ? QStringLiteral("") : sText;
}

} // namespace

HttpRequest::HttpRequest(const QString &sMethod, const QString &sTarget)
    : m_sMethod(sMethod)
    , m_sTarget(sTarget)
    , m_sPath(UrlParser::decode(sTarget))
{
}

HttpRequest::HttpRequest(const QString &sMethod, const QString &sTarget, const QHash<QByteArray, QByteArray> &hFields,
                         const QByteArray &body)
    : HttpRequest(sMethod, sTarget)
{
    m_hFields = hFields;
    m_body = body;
}

void HttpRequest::setRoute(const QString &sPattern, const QStringList &captures)
{
    m_sRoutePattern = sPattern;
    m_captures = captures;
}

QString HttpRequest::resourcePath() const
{
    return decodeStrict(m_sTarget.section(QLatin1Char('?'), 0, 0).toLatin1(), false).value_or(QString());
}

QString HttpRequest::queryField(const QString &sName) const
{
    const qsizetype iQuery = m_sTarget.indexOf(QLatin1Char('?'));
    if (iQuery < 0)
        return QString();
    // Split before decoding, so that an escaped "&" or "=" stays inside its name or value.
    const QStringList pairs = m_sTarget.mid(iQuery + 1).split(QLatin1Char('&'));
    for (const QString &sPair : pairs) {
        const qsizetype iEquals = sPair.indexOf(QLatin1Char('='));
        if (decodeStrict(sPair.left(iEquals < 0 ? sPair.size() : iEquals).toLatin1(), true) != sName)
            continue;
        // The first match decides: "?a&a=1" gives empty text for "a", and a value that is not
        // UTF-8 gives null without a look at later fields.
        return iEquals < 0 ? QStringLiteral("")
                           : decodeStrict(sPair.mid(iEquals + 1).toLatin1(), true).value_or(QString());
    }
    return QString();
}

QString HttpRequest::command() const
{
    return UrlParser::extractCommand(m_sTarget);
}

QString HttpRequest::playlistName() const
{
    return UrlParser::extractNameFromPlaylist(m_sTarget);
}

QString HttpRequest::playlistTag() const
{
    return UrlParser::extractTagFromPlaylist(m_sTarget);
}
