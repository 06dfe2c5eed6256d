#ifndef BROWSECOMMAND_H
#define BROWSECOMMAND_H

#include "api/command.h"

// browse: the folders and files of one folder, by name.
class BrowseCommand : public Command
{
public:
    QString answer(const HttpRequest &request) override;
};

#endif // BROWSECOMMAND_H
