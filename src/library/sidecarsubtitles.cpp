#include "library/sidecarsubtitles.h"

#include "core/pathguard.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The subtitle endings that are converted, lower case.
const QStringList &sidecarEndings()
{
    static const QStringList endings = {QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("ass"),
                                        QStringLiteral("ssa")};
    return endings;
}

} // namespace

bool SidecarSubtitles::isLanguageTag(const QString &sTag)
{
    // A BCP 47 language of the usual short form: a two- or three-letter
    // ISO 639 code, then at most a script ("Hans") or region ("BR", "419").
    static const QRegularExpression form(
        QStringLiteral("^([A-Za-z]{2,3})(?:-(?:[A-Za-z]{4}|[A-Za-z]{2}|[0-9]{3}))?\\z"));
    const QRegularExpressionMatch match = form.match(sTag);
    if (!match.hasMatch())
        return false;
    return QLocale::codeToLanguage(match.capturedView(1).toString().toLower(), QLocale::ISO639)
        != QLocale::AnyLanguage;
}

QList<SidecarSubtitles::Sidecar> SidecarSubtitles::find(const QString &sVideoPath)
{
    const QFileInfo video(sVideoPath);
    if (!video.isAbsolute() || PathGuard::hasControlCharacters(sVideoPath))
        return {};
    const QString sFolder = video.absolutePath();
    const QString sBase = video.completeBaseName();
    if (sBase.isEmpty())
        return {};
    const QString sCanonicalFolder = QFileInfo(sFolder).canonicalFilePath();
    if (sCanonicalFolder.isEmpty())
        return {};

    QList<Sidecar> found;
    const QStringList names = QDir(sFolder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString &sName : names) {
        if (sName.size() <= sBase.size() + 1 || !sName.startsWith(sBase + QLatin1Char('.'))
            || PathGuard::hasControlCharacters(sName))
            continue;
        // "base.ext" or "base.LANG.ext".
        const QString sRest = sName.mid(sBase.size() + 1);
        const qsizetype iDot = sRest.lastIndexOf(QLatin1Char('.'));
        const QString sFormat = sRest.mid(iDot + 1).toLower();
        const QString sLanguage = iDot < 0 ? QString() : sRest.left(iDot);
        if (!sidecarEndings().contains(sFormat) || (iDot >= 0 && !isLanguageTag(sLanguage)))
            continue;
        const QString sPath = sFolder + QLatin1Char('/') + sName;
        // A regular file, as an input must be; a link only when it stays
        // beside the video (a link out could name any file the service can
        // read).
        if (!PathGuard::isRegularInput(sPath))
            continue;
        const QFileInfo file(sPath);
        if (file.isSymLink()) {
            const QString sTarget = file.canonicalFilePath();
            if (!sTarget.startsWith(PathGuard::folderPrefix(sCanonicalFolder)))
                continue;
        }
        found.append(Sidecar{sPath, sLanguage, sFormat});
    }
    std::sort(found.begin(), found.end(),
              [](const Sidecar &a, const Sidecar &b) { return a.sPath < b.sPath; });
    return found;
}
