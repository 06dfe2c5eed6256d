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
        default:
            if (u < 0x20)
                sResult += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                sResult += c;
        }
    }
    return sResult;
}
