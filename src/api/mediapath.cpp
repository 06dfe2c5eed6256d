#include "api/mediapath.h"

#include "api/browseapiendpoint.h"
#include "api/createapiendpoint.h"
#include "core/pathguard.h"
#include "transcode/createhandler.h"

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

std::optional<HttpAnswer> MediaPath::refusal(const QString &sFile)
{
    const Verdict verdict = check(sFile);
    if (verdict == Verdict::Taken)
        return std::nullopt;
    return refusal(verdict);
}

HttpAnswer MediaPath::refusal(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Taken:
    case Verdict::Empty:
        break;
    case Verdict::ControlCharacter:
        return HttpAnswer::error(400, QStringLiteral("Control character in path"));
    case Verdict::NotAbsoluteAndClean:
        return HttpAnswer::error(400, QStringLiteral("Path is not absolute and clean"));
    case Verdict::Hidden:
        return HttpAnswer::error(400, QStringLiteral("Hidden file"));
    case Verdict::NotVideoName:
        return HttpAnswer::error(400, CreateApiEndpoint::NotVideoReason);
    case Verdict::Missing:
        return HttpAnswer::error(404, QStringLiteral("File not found"));
    case Verdict::NotRegular:
        return HttpAnswer::error(400, CreateHandler::NotRegularReason);
    }
    return HttpAnswer::error(400, QStringLiteral("\"file\" must be a path"));
}
