#ifndef COMMANDENDPOINT_H
#define COMMANDENDPOINT_H

#include "http/endpoint.h"

#include <QHash>
#include <QString>

class Command;

// Answers "/secure?command=WORD": the header goes out for every command,
// before the word is looked at, then the body of the word's command; an
// unknown word gets the header alone.
class CommandEndpoint : public Endpoint
{
public:
    void add(const QString &sWord, Command *pCommand);
    void respond(const HttpRequest &request, QTcpSocket *pSocket) override;

private:
    QHash<QString, Command *> m_commands;
};

#endif // COMMANDENDPOINT_H
