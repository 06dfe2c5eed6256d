/*
 * Wraps a command's text, given as QString or UTF-8 bytes, in a text/html phone answer.
 */
#include "phone/command.h"

Command::~Command() = default;

HttpAnswer Command::body(const QString &sBody)
{
    return HttpAnswer::phoneText(QStringLiteral("text/html"), sBody);
}

HttpAnswer Command::body(const QByteArray &utf8Body)
{
    return HttpAnswer::phoneText(QStringLiteral("text/html"), utf8Body);
}
