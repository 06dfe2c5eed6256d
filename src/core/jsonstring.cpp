/*
 * Rewrites text one UTF-16 unit at a time; the halves of a surrogate pair match no case and pass
 * through unchanged.
 */
#include "core/jsonstring.h"

QString JsonString::escape(const QString &sText)
{
    QString sResult;
    sResult.reserve(sText.size() + 8);
    for (const QChar c : sText) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': sResult += QLatin1String("\\\""); break;
        case u'\\': sResult += QLatin1String("\\\\"); break;
        case u'\b': sResult += QLatin1String("\\b"); break;
        case u'\f': sResult += QLatin1String("\\f"); break;
        case u'\n': sResult += QLatin1String("\\n"); break;
        case u'\r': sResult += QLatin1String("\\r"); break;
        case u'\t': sResult += QLatin1String("\\t"); break;
        case u'<': sResult += QLatin1String("\\u003c"); break;
        case u'>': sResult += QLatin1String("\\u003e"); break;
        case u'&': sResult += QLatin1String("\\u0026"); break;
        default:
            if (u < 0x20)
                sResult += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                sResult += c;
        }
    }
    return sResult;
}

bool JsonString::needsEscape(const QChar c)
{
    const char16_t u = c.unicode();
    // Has to agree with the switch in escape(): the short forms such as \n and \t all lie below
    // 0x20.
    return u < 0x20 || u == u'"' || u == u'\\' || isMarkup(c);
}

bool JsonString::isMarkup(const QChar c)
{
    return c == u'<' || c == u'>' || c == u'&';
}

QString JsonString::escapeMarkup(const QString &sJson)
{
    // Quotes and backslashes are left alone here, since the input is already JSON and escaping
    // them again would break it. Text without markup is returned without building a new string.
    qsizetype i = 0;
    while (i < sJson.size() && !isMarkup(sJson.at(i)))
        ++i;
    if (i == sJson.size())
        return sJson;
    QString sResult = sJson.left(i);
    // Each replacement adds five characters, so the spare 16 hold three of them before the string
    // has to grow.
    sResult.reserve(sJson.size() + 16);
    for (; i < sJson.size(); ++i) {
        const QChar c = sJson.at(i);
        if (c == u'<')
            sResult += QLatin1String("\\u003c");
        else if (c == u'>')
            sResult += QLatin1String("\\u003e");
        else if (c == u'&')
            sResult += QLatin1String("\\u0026");
        else
            sResult += c;
    }
    return sResult;
}
