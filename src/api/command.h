#ifndef COMMAND_H
#define COMMAND_H

#include <QString>

class HttpRequest;

// One command word of "/secure?command=WORD": produces the body that
// follows the header.
class Command
{
public:
    virtual ~Command();
    virtual QString answer(const HttpRequest &request) = 0;
};

#endif // COMMAND_H
