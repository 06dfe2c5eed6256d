/*
 * Measures how far a transcode has come by adding up the sizes of files directly in its folder.
 */
#include "transcode/transcode.h"

#include "library/moviefiles.h"

#include <QDir>
#include <QFileInfo>

Transcode::Transcode(QObject *parent)
    : QObject(parent)
{
}

Transcode::~Transcode() = default;

qint64 Transcode::progress() const
{
    qint64 iBytes = 0;
    const QFileInfoList files = QDir(m_sFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        const QString sName = file.fileName();
        // A link's size would be that of its target, not of anything written here.
        if (sName != MovieFiles::OutputLog && sName != MovieFiles::ErrorLog && !file.isSymLink())
            iBytes += file.size();
    }
    return iBytes;
}
