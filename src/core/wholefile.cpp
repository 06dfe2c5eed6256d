#include "core/wholefile.h"

#include <QSaveFile>

bool WholeFile::write(const QString &sPath, const QByteArray &data, QString *pError)
{
    // Unbuffered, so that a write the disk refuses fails here: QSaveFile
    // overlooks an error of the buffer's flush at commit(), and would put
    // a short or empty file in place.
    QSaveFile file(sPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(data) == data.size() && file.commit())
        return true;
    if (pError)
        *pError = file.errorString();
    return false;
}
