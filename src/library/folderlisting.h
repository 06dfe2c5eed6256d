#ifndef FOLDERLISTING_H
#define FOLDERLISTING_H

#include <QList>
#include <QString>

// The entries of one folder as QDir lists them without the Hidden and
// System filters, read straight from the directory instead of through a
// QFileInfo per entry. Hidden entries (a leading dot, "." and ".." among
// them), system entries (sockets, FIFOs, devices, broken links) and names
// that are not valid UTF-8 are left out; a link is listed by what it points
// to.
class FolderListing
{
public:
    struct Entry
    {
        QString sName;
        // What the entry, or the target of a link, is. A link to a socket,
        // FIFO or device is neither, and still listed, as QDir lists it.
        bool bFolder;
        bool bFile;
        // The entry is a link: what it is can change without a change in
        // this folder.
        bool bLink = false;
    };

    // In the directory's own order; empty when the folder cannot be read.
    static QList<Entry> read(const QString &sFolder);

    // Puts the entries into the order of QDir::Name | QDir::IgnoreCase:
    // names compared by their lower-case UTF-16 code units. The same
    // std::sort as QDir's is used on the same starting order, so names that
    // differ only in case come out exactly as QDir leaves them.
    static void sortByName(QList<Entry> *pEntries);
};

#endif // FOLDERLISTING_H
