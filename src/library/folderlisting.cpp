#include "library/folderlisting.h"

#include <QFile>

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool isAscii(const char *pName)
{
    for (; *pName; ++pName) {
        if (static_cast<unsigned char>(*pName) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QList<FolderListing::Entry> FolderListing::read(const QString &sFolder)
{
    QList<Entry> entries;
    DIR *pDir = ::opendir(QFile::encodeName(sFolder).constData());
    if (!pDir)
        return entries;
    const int iFd = ::dirfd(pDir);
    while (const dirent *pEntry = ::readdir(pDir)) {
        const char *pName = pEntry->d_name;
        if (pName[0] == '.')
            continue;
        struct stat status;
        unsigned char type = pEntry->d_type;
        if (type == DT_UNKNOWN) {
            // Not every file system gives the type with the name.
            if (::fstatat(iFd, pName, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISLNK(status.st_mode) ? DT_LNK : S_ISDIR(status.st_mode) ? DT_DIR
                : S_ISREG(status.st_mode)  ? DT_REG
                                           : DT_UNKNOWN;
        }
        bool bFolder = type == DT_DIR;
        bool bFile = type == DT_REG;
        if (type == DT_LNK) {
            if (::fstatat(iFd, pName, &status, 0) != 0)
                continue;
            bFolder = S_ISDIR(status.st_mode);
            bFile = S_ISREG(status.st_mode);
        } else if (!bFolder && !bFile) {
            continue;
        }
        // QFile::decodeName, which is UTF-8 on Unix, without its detour.
        // A name that is no valid UTF-8 cannot be named again by the text:
        // QDir leaves it out.
        QString sName = QString::fromUtf8(pName);
        if (!isAscii(pName) && sName.toUtf8() != pName)
            continue;
        entries.append(Entry { std::move(sName), bFolder, bFile, type == DT_LNK });
    }
    ::closedir(pDir);
    return entries;
}

namespace {

// A lower-case key as QString::toLower() gives it, written straight into
// the shared buffer when the name is ASCII.
void appendKey(std::vector<char16_t> *pBuffer, const QString &sName)
{
    for (const QChar c : sName) {
        if (c.unicode() >= 0x80) {
            const QString sLower = sName.toLower();
            pBuffer->insert(pBuffer->end(), sLower.utf16(), sLower.utf16() + sLower.size());
            return;
        }
    }
    for (const QChar c : sName) {
        const char16_t u = c.unicode();
        pBuffer->push_back(u >= u'A' && u <= u'Z' ? char16_t(u + 0x20) : u);
    }
}

// The first four code units of a key, so that most comparisons of two
// keys are one comparison of two numbers.
quint64 keyStart(QStringView key)
{
    quint64 iStart = 0;
    for (qsizetype i = 0; i < 4; ++i)
        iStart = (iStart << 16) | (i < key.size() ? key[i].unicode() : 0);
    return iStart;
}

} // namespace

void FolderListing::sortByName(QList<Entry> *pEntries)
{
    const qsizetype iCount = pEntries->size();
    if (iCount < 2)
        return;
    // All keys in one buffer: sorting touches little memory.
    qsizetype iLength = 0;
    for (const Entry &entry : std::as_const(*pEntries))
        iLength += entry.sName.size();
    std::vector<char16_t> buffer;
    buffer.reserve(iLength);
    std::vector<qsizetype> ends;
    ends.reserve(iCount);
    for (const Entry &entry : std::as_const(*pEntries)) {
        appendKey(&buffer, entry.sName);
        ends.push_back(qsizetype(buffer.size()));
    }
    const auto key = [&](qsizetype i) {
        const qsizetype iBegin = i ? ends[i - 1] : 0;
        return QStringView(buffer.data() + iBegin, ends[i] - iBegin);
    };
    struct Item
    {
        quint64 iStart;
        qsizetype iIndex;
    };
    std::vector<Item> items;
    items.reserve(iCount);
    for (qsizetype i = 0; i < iCount; ++i)
        items.push_back(Item { keyStart(key(i)), i });
    // Any comparison gives what comparing the two lowered names gives, so
    // std::sort moves the items exactly as it moves QDir's.
    std::sort(items.begin(), items.end(), [&key](const Item &a, const Item &b) {
        if (a.iStart != b.iStart)
            return a.iStart < b.iStart;
        return key(a.iIndex) < key(b.iIndex);
    });
    QList<Entry> sorted;
    sorted.reserve(iCount);
    for (const Item &item : items)
        sorted.append(std::move((*pEntries)[item.iIndex]));
    *pEntries = std::move(sorted);
}
