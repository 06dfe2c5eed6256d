#ifndef CREATECOMMAND_H
#define CREATECOMMAND_H

#include "phone/command.h"

class TranscodeQueue;

// create: a new movie from a file and a stream output chain.
class CreateCommand : public Command
{
public:
    explicit CreateCommand(TranscodeQueue *pCreator);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    TranscodeQueue *m_pCreator;
};

#endif // CREATECOMMAND_H
