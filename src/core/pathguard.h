#ifndef PATHGUARD_H
#define PATHGUARD_H

#include <QString>

// Where a client's text becomes a path below the root folder, it goes
// through here. Containment is decided on resolved paths, so neither ".."
// nor a symbolic link can lead out of the root, and only regular files are
// opened, without ever blocking on a FIFO or a device.
class QFile;

class PathGuard
{
public:
    // The one rule for control characters, wherever text is judged: the C0
    // controls (NUL to U+001F), DEL and the C1 controls (U+0080 to U+009F),
    // Unicode's category Cc. Separators such as U+2028 and format
    // characters such as U+200E are not controls: a file name may hold them.
    static bool isControlCharacter(QChar c);
    // True when the text holds a control character: such a name is never
    // looked up.
    static bool hasControlCharacters(const QString &sText);

    // True for an absolute path that names an existing folder.
    static bool isUsableRoot(const QString &sRoot);

    // One folder name directly below the root: not empty, not "." or "..",
    // without "/" and without control characters.
    static bool isPlainName(const QString &sName);

    // The canonical path of sRoot + sRelative when it exists and lies
    // strictly below the canonical root folder; a null string otherwise.
    static QString resolveInside(const QString &sRoot, const QString &sRelative);

    // The resolved folder that a link directly in the root leads to, when
    // sRelative begins with the name of such a link and goes on below it; a
    // null string otherwise. Only the owner can put a link into the root,
    // so the folder it names is the owner's choice.
    static QString linkedEntryFolder(const QString &sRoot, const QString &sRelative);

    // resolveInside, and for a path below a link directly in the root (see
    // linkedEntryFolder): the canonical path when the rest of the path holds
    // no "." or ".." and lies strictly below the link's resolved folder. A
    // link inside that folder that leads out of it is refused all the same.
    static QString resolveServed(const QString &sRoot, const QString &sRelative);

    // The folder's path with one "/" at its end, for prefix tests and for
    // joining names to it ("/" stays "/").
    static QString folderPrefix(const QString &sFolder);

    // True when the path, once every link is followed, names a regular file
    // that does not lie on one of the kernel's own file systems (/proc,
    // /sys and the like, whose "files" may never end). A FIFO, a device, a
    // socket, a folder or a missing file gives false.
    static bool isRegularInput(const QString &sPath);

    // Opens an existing regular file for reading, without following a final
    // symbolic link and without blocking. Returns the descriptor, or -1 for
    // anything else (a folder, a FIFO, a device, a link, a missing file).
    static int openRegularFile(const QString &sPath);
    // The same, opened into pFile (which then owns the descriptor); false
    // for anything but a regular file.
    static bool openRegularFile(QFile *pFile, const QString &sPath);
};

#endif // PATHGUARD_H
