/*
 * Derives IDs from kind and target alone, so adding an object again gives the same ID and merely
 * replaces its entry, parent included.
 */
#include "dlna/objecttable.h"

#include <QCryptographicHash>

ObjectTable::ObjectTable()
{
    addFixed();
}

void ObjectTable::addFixed()
{
    m_entries.insert(RootId, Entry{Kind::Root, QString(), QStringLiteral("-1")});
    m_entries.insert(MoviesId, Entry{Kind::Movies, QString(), RootId});
    m_entries.insert(FoldersId, Entry{Kind::Folders, QString(), RootId});
}

QString ObjectTable::add(Kind kind, const QString &sTarget, const QString &sParentId)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(int(kind)));
    // The zero byte ends the kind's number, so its digits cannot run into the target.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(sTarget.toUtf8());
    const QString sId = QString::fromLatin1(hash.result().toHex().left(24));
    // An ID already present does not grow the table, so it never triggers the clearing.
    if (m_entries.size() >= MaxEntries && !m_entries.contains(sId)) {
        m_entries.clear();
        addFixed();
    }
    m_entries.insert(sId, Entry{kind, sTarget, sParentId});
    return sId;
}

// The pointer is good only until the next add().
const ObjectTable::Entry *ObjectTable::find(const QString &sId) const
{
    const auto it = m_entries.constFind(sId);
    return it == m_entries.constEnd() ? nullptr : &it.value();
}
