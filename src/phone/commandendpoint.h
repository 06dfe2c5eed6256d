#ifndef COMMANDENDPOINT_H
#define COMMANDENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QHash>
#include <QString>

class Command;

// Answers "/secure?command=WORD": every command word gets the header, then
// the body of the word's command; an unknown word gets the header alone,
// with an empty body. A command sent by a page of another site (its fetch
// metadata or Origin says so) gets 403: every command changes the library
// or reads the disk.
class CommandEndpoint : public Endpoint
{
public:
    void add(const QString &sWord, Command *pCommand);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    QHash<QString, Command *> m_commands;
};

#endif // COMMANDENDPOINT_H
