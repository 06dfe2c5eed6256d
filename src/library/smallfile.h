#ifndef SMALLFILE_H
#define SMALLFILE_H

#include <QByteArray>
#include <QString>

// A small file read whole with one open and as few reads as it takes,
// without QFile's bookkeeping around them: a scan reads two such files of
// every movie folder.
class SmallFile
{
public:
    // The file's bytes, at most iLimit of them (ask for one more than
    // allowed to tell a larger file). False when it cannot be opened or
    // read: a folder cannot.
    static bool read(const QString &sPath, qsizetype iLimit, QByteArray *pBytes);
};

#endif // SMALLFILE_H
