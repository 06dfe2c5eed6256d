#ifndef CREATECOMMAND_H
#define CREATECOMMAND_H

#include "phone/command.h"

class CreateHandler;

// create: a new movie from a file and a stream output chain.
class CreateCommand : public Command
{
public:
    explicit CreateCommand(CreateHandler *pCreator);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    CreateHandler *m_pCreator;
};

#endif // CREATECOMMAND_H
