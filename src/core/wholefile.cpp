#include "core/wholefile.h"

#include <QSaveFile>

bool WholeFile::write(const QString &sPath, const QByteArray &data)
{
    QSaveFile file(sPath);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}
