#ifndef COMMAND_H
#define COMMAND_H

#include "http/httpanswer.h"

#include <QString>

class HttpRequest;

// One command word of "/secure?command=WORD": its answer is the phones'
// header followed by the command's body, given now or later.
class Command
{
public:
    virtual ~Command();
    virtual HttpAnswer answer(const HttpRequest &request) = 0;

    // The answer with a command's body, as phones receive every one.
    static HttpAnswer body(const QString &sBody);
    static HttpAnswer body(const QByteArray &utf8Body);
};

#endif // COMMAND_H
