#ifndef TESTFILES_H
#define TESTFILES_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// Small file helpers that many tests share.
class TestFiles
{
public:
    // The file's bytes, or "<unreadable>".
    static QByteArray read(const QString &sPath);
    // Creates or replaces the file, and the folders above it.
    static bool write(const QString &sPath, const QByteArray &bytes);
    // Every path below a folder, relative to it and sorted; links are listed,
    // not followed.
    static QStringList tree(const QString &sFolder);
    // A stream output chain as phones send it: H.264 and AAC in ten-second
    // transport stream segments with their playlist, all in the movie folder.
    static QString clientChain();
};

#endif // TESTFILES_H
