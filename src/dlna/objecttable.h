#ifndef OBJECTTABLE_H
#define OBJECTTABLE_H

#include <QHash>
#include <QString>

// The object IDs that UPnP AV players name, and what each stands for. An ID
// never holds a path: it is the start of the SHA-1 of what it names, entered
// here when its parent is browsed, so a player can name only what it was
// shown (a made-up ID is unknown). The same object gets the same ID in every
// run, but a run knows only what it has listed.
class ObjectTable
{
public:
    enum class Kind {
        Root,
        Movies,
        Folders,
        // A movie of the root folder; the target is its name.
        Movie,
        // A shared folder or one below it; the target is its path.
        Folder,
        // A video file; the target is its path.
        File,
    };

    struct Entry
    {
        Kind kind = Kind::Root;
        QString sTarget;
        QString sParentId;
    };

    static inline const QString RootId = QStringLiteral("0");
    static inline const QString MoviesId = QStringLiteral("movies");
    static inline const QString FoldersId = QStringLiteral("folders");
    // Past this many entries the table starts afresh (with its three fixed
    // ones): a player then browses again from the top.
    static constexpr int MaxEntries = 200000;

    ObjectTable();

    // The ID of the object, entered with its parent.
    QString add(Kind kind, const QString &sTarget, const QString &sParentId);
    // Null when the ID was never handed out.
    const Entry *find(const QString &sId) const;

private:
    void addFixed();

    QHash<QString, Entry> m_entries;
};

#endif // OBJECTTABLE_H
