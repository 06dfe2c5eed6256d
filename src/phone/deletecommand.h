#ifndef DELETECOMMAND_H
#define DELETECOMMAND_H

#include "phone/command.h"

#include <QString>

class TranscodeQueue;

// delete: removes one movie folder directly below the root folder, after
// ending a transcode that still writes into it. The body is empty.
class DeleteCommand : public Command
{
public:
    DeleteCommand(const QString &sRootFolder, TranscodeQueue *pCreator);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    QString m_sRootFolder;
    TranscodeQueue *m_pCreator;
};

#endif // DELETECOMMAND_H
