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
    // any, is then left as it was, and pError (when given) says why, as the
    // system does ("No space left on device").
    static bool write(const QString &sPath, const QByteArray &data, QString *pError = nullptr);
};

#endif // WHOLEFILE_H
