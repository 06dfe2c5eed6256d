/*
 * Wraps a command's body text as a text/html phone answer.
 */
#include "api/command.h"

Command::~Command() = default;

HttpAnswer Command::body(const QString &sBody)
{
    return HttpAnswer::phoneText(QStringLiteral("text/html"), sBody);
}
