#include "moviefolder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

QString MovieFolder::uniqueFolderPath(const QString &sRoot, const QString &sBase)
{
    const QString sFirst = QStringLiteral("%1/%2").arg(sRoot, sBase);
    QString sPath = sFirst;
    for (qint64 n = 1; QFileInfo::exists(sPath); ++n)
        sPath = sFirst + QLatin1Char('_') + QString::number(n);
    return sPath;
}

QString MovieFolder::paramsText(const QHash<QString, QString> &hParams)
{
    QStringList entries;
    entries.reserve(hParams.size());
    for (auto it = hParams.cbegin(); it != hParams.cend(); ++it)
        entries << QStringLiteral(" \"%1\": \"%2\" ").arg(it.key(), it.value());
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

bool MovieFolder::writeParams(const QString &sFolder, const QHash<QString, QString> &hParams)
{
    QFile file(sFolder + ParamsFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    stream << paramsText(hParams);
    stream.flush();
    file.close();
    return true;
}
