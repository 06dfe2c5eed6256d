#ifndef DELETECOMMAND_H
#define DELETECOMMAND_H

#include "api/command.h"

#include <QString>

class CreateHandler;

// delete: removes one movie folder directly below the root folder, after
// ending a transcode that still writes into it. The body is empty.
class DeleteCommand : public Command
{
public:
    DeleteCommand(const QString &sRootFolder, CreateHandler *pCreator);
    QString answer(const HttpRequest &request) override;

    // Removes the folder and all it holds, depth first. A link is removed as
    // a link; its target is never entered. Stops at the first failure.
    static bool removeDir(const QString &sPath);

private:
    QString m_sRootFolder;
    CreateHandler *m_pCreator;
};

#endif // DELETECOMMAND_H
