#include "http/requestline.h"

#include <QRegularExpression>

RequestLine::Status RequestLine::scan(const QByteArray &buffered, qint64 *iLineBytes)
{
    const qsizetype lf = buffered.left(MaxBytes).indexOf('\n');
    if (lf >= 0) {
        *iLineBytes = lf + 1;
        return Status::Complete;
    }
    return buffered.size() >= MaxBytes ? Status::TooLong : Status::Incomplete;
}

QStringList RequestLine::split(const QByteArray &line)
{
    static const QRegularExpression separator(QStringLiteral("[ \r\n][ \r\n]*"));
    const qsizetype nul = line.indexOf('\0');
    const QString sText = QString::fromLatin1(nul >= 0 ? line.left(nul) : line);
    return sText.split(separator, Qt::KeepEmptyParts);
}
