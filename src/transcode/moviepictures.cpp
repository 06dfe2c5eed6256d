/*
 * Names thumbnail sheets by number, 0 giving "thumbs-0.jpg" and a negative number a null string;
 * the poster and thumbnail writers return false and touch no file.
 */
#include "transcode/moviepictures.h"

QString MoviePictures::sheetName(int i)
{
    return i < 0 ? QString() : QStringLiteral("thumbs-%1.jpg").arg(i);
}

int MoviePictures::sheetIndex(const QString &sName)
{
    Q_UNUSED(sName)
    return -1;
}

bool MoviePictures::writePoster(const QString &sInput, const QString &sOutput)
{
    Q_UNUSED(sInput)
    Q_UNUSED(sOutput)
    return false;
}

bool MoviePictures::writeThumbnails(const QString &sInput, const QString &sFolder, double dDuration)
{
    Q_UNUSED(sInput)
    Q_UNUSED(sFolder)
    Q_UNUSED(dDuration)
    return false;
}
