#include "api/mediapath.h"

#include "api/browseapiendpoint.h"
#include "core/pathguard.h"

#include <QDir>
#include <QFileInfo>

MediaPath::Verdict MediaPath::check(const QString &sFile)
{
    if (sFile.isEmpty())
        return Verdict::Empty;
    if (PathGuard::hasControlCharacters(sFile))
        return Verdict::ControlCharacter;
    // No ".", ".." or doubled "/" to read differently.
    if (!QDir::isAbsolutePath(sFile) || QDir::cleanPath(sFile) != sFile)
        return Verdict::NotAbsoluteAndClean;
    // Browse leaves out names with a leading dot, and lists files by their
    // video ending only.
    const QString sName = QFileInfo(sFile).fileName();
    if (sName.startsWith(QLatin1Char('.')))
        return Verdict::Hidden;
    if (!BrowseApiEndpoint::isVideoName(sName))
        return Verdict::NotVideoName;
    // A broken link is missing as well.
    if (!QFileInfo::exists(sFile))
        return Verdict::Missing;
    if (!PathGuard::isRegularInput(sFile))
        return Verdict::NotRegular;
    return Verdict::Taken;
}

bool MediaPath::isMalformed(Verdict verdict)
{
    return verdict == Verdict::Empty || verdict == Verdict::ControlCharacter
        || verdict == Verdict::NotAbsoluteAndClean;
}
