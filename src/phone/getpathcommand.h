#ifndef GETPATHCOMMAND_H
#define GETPATHCOMMAND_H

#include "phone/command.h"

// getpath: the start folder that the client asks for, home or drives.
class GetPathCommand : public Command
{
public:
    HttpAnswer answer(const HttpRequest &request) override;
};

#endif // GETPATHCOMMAND_H
