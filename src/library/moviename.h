#ifndef MOVIENAME_H
#define MOVIENAME_H

#include <QString>

// What a movie route's name names: one plain folder name directly below a
// root folder that really is one. Every route that names a movie, of both
// protocols, asks here first; and the folder's removal, which goes only
// where this check led.
class MovieName
{
public:
    enum class Check {
        // Not one plain folder name: nothing is read or removed.
        NotAName,
        // The root folder is not an absolute path to a folder.
        UnusableRoot,
        // Nothing of that name is in the root (not even a broken link).
        Missing,
        Present,
    };
    static Check check(const QString &sRootFolder, const QString &sName);
    // As check(), where something that is not a folder is Missing: the
    // routes that read a movie's files.
    static Check checkFolder(const QString &sRootFolder, const QString &sName);

    // Removes the folder and all it holds, depth first. A link is removed as
    // a link; its target is never entered. Stops at the first failure.
    static bool removeDir(const QString &sPath);
};

#endif // MOVIENAME_H
