#ifndef PATHGUARD_H
#define PATHGUARD_H

#include <QString>

// Where a client's text becomes a path below the root folder, it goes
// through here. Containment is decided on resolved paths, so neither ".."
// nor a symbolic link can lead out of the root, and only regular files are
// opened, without ever blocking on a FIFO or a device.
class PathGuard
{
public:
    // True when the text holds a NUL or any other control character (C0, DEL
    // or C1): such a name is never looked up.
    static bool hasControlCharacters(const QString &sText);

    // True for an absolute path that names an existing folder.
    static bool isUsableRoot(const QString &sRoot);

    // One folder name directly below the root: not empty, not "." or "..",
    // without "/" and without control characters.
    static bool isPlainName(const QString &sName);

    // The canonical path of sRoot + sRelative when it exists and lies
    // strictly below the canonical root folder; a null string otherwise.
    static QString resolveInside(const QString &sRoot, const QString &sRelative);

    // The folder's path with one "/" at its end, for prefix tests and for
    // joining names to it ("/" stays "/").
    static QString folderPrefix(const QString &sFolder);

    // Opens an existing regular file for reading, without following a final
    // symbolic link and without blocking. Returns the descriptor, or -1 for
    // anything else (a folder, a FIFO, a device, a link, a missing file).
    static int openRegularFile(const QString &sPath);
};

#endif // PATHGUARD_H
