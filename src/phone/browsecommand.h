#ifndef BROWSECOMMAND_H
#define BROWSECOMMAND_H

#include "phone/browsecache.h"
#include "phone/command.h"

// browse: the folders and files of one folder, by name. The answers of the
// last few folders are kept until their folder changes.
class BrowseCommand : public Command
{
public:
    HttpAnswer answer(const HttpRequest &request) override;

private:
    QString listing(const QString &sDir);

    BrowseCache m_cache;
};

#endif // BROWSECOMMAND_H
