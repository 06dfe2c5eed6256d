#ifndef WHOLEFILE_H
#define WHOLEFILE_H

#include <QByteArray>
#include <QString>

// A file written whole or not at all: the bytes go to a temporary file
// beside it, which takes the file's name only once every byte is written
// (QSaveFile). A reader, or a crash halfway, never meets half a file.
class WholeFile
{
public:
    // False when the file could not be written in full; the old file, if
    // any, is then left as it was.
    static bool write(const QString &sPath, const QByteArray &data);
};

#endif // WHOLEFILE_H
