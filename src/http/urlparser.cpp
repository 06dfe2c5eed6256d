/*
 * Reads single fields from a request target with regular expressions, each built once as a static
 * local and run through firstCapture().
 */
#include "http/urlparser.h"

#include <QRegularExpression>
#include <QUrl>

QString UrlParser::firstCapture(const QRegularExpression &expression, const QString &text)
{
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch() || expression.captureCount() < 1)
        return QString();
    return match.captured(1);
}

QString UrlParser::decode(const QString &url)
{
    return QUrl::fromPercentEncoding(url.toLatin1());
}

QString UrlParser::extractCommand(QString url)
{
    static const QRegularExpression expression(QStringLiteral("/secure\\?command=(\\w+)"), Greedy);
    return firstCapture(expression, url);
}

QString UrlParser::extractNameFromPlaylist(QString url)
{
    // The target is decoded before matching, so an encoded slash counts as a slash. The group runs
    // from the first "/" to the last "/stream": "/a/b/stream.m3u8" gives "a/b".
    static const QRegularExpression expression(QStringLiteral("/(.*)/stream"), Greedy);
    return firstCapture(expression, decode(url));
}

QString UrlParser::extractTagFromPlaylist(QString url)
{
    static const QRegularExpression expression(QStringLiteral("tag=(.*)"), Greedy);
    return firstCapture(expression, url);
}

