/*
 * Stores a movie folder's subtitle track list as JSON and normalises the names and language tags
 * that go with it. write() puts the texts in as they are given; read() checks the file's type,
 * size and shape, then passes each name and language through cleanName() and cleanLanguage().
 * bcp47Language() and languageName() both rest on tagLanguage(), which splits a tag and looks its
 * code up in QLocale. Nothing is kept between calls except the compiled patterns.
 */
#include "library/subtitletracks.h"

#include "core/pathguard.h"
#include "core/wholefile.h"
#include "library/moviefiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

// Indexes count from 0, so with MaxTracks at 64 the last one accepted is 63. A -1 from MovieFiles
// passes through unchanged.
int SubtitleTracks::trackIndex(const QString &sName)
{
    const int i = MovieFiles::subtitleIndex(sName);
    return i < MaxTracks ? i : -1;
}

QString SubtitleTracks::cleanName(const QString &sName)
{
    QString sClean;
    sClean.reserve(sName.size());
    for (const QChar c : sName) {
        // A double quote would end a quoted playlist attribute early, and a line break would end
        // the playlist line.
        if (c == QLatin1Char('"') || PathGuard::isControlCharacter(c))
            continue;
        sClean.append(c);
    }
    // Trimming comes before the cut, so leading spaces do not use up the allowed length.
    sClean = sClean.trimmed().left(MaxNameLength);
    // A cut must not leave half of a surrogate pair.
    if (!sClean.isEmpty() && sClean.back().isHighSurrogate())
        sClean.chop(1);
    return sClean;
}

// Checks the form only, not whether the language exists: "xx" passes here but gives nothing in
// bcp47Language(). The pattern ends in \z because $ would also accept a tag followed by a newline.
QString SubtitleTracks::cleanLanguage(const QString &sLanguage)
{
    static const QRegularExpression form(
        QStringLiteral("^[A-Za-z]{2,3}(?:-(?:[A-Za-z]{4}|[A-Za-z]{2}|[0-9]{3}))?\\z"));
    return form.match(sLanguage).hasMatch() ? sLanguage : QString();
}

namespace {

// Splits "pt-BR" into the language Portuguese and the rest "-BR"; for a plain "eng" the rest is
// empty. pRest may be null, and is left untouched when the tag does not have the right form.
QLocale::Language tagLanguage(const QString &sTag, QString *pRest)
{
    static const QRegularExpression form(
        QStringLiteral("^([A-Za-z]{2,3})((?:-(?:[A-Za-z]{4}|[A-Za-z]{2}|[0-9]{3}))?)\\z"));
    const QRegularExpressionMatch match = form.match(sTag);
    if (!match.hasMatch())
        return QLocale::AnyLanguage;
    if (pRest)
        *pRest = match.captured(2);
    return QLocale::codeToLanguage(match.captured(1).toLower(), QLocale::ISO639);
}

} // namespace

// Goes from code to language and back, so that different codes of one language end up the same:
// "fre-CA" becomes French plus "-CA", then "fr-CA". The order of the lookups matters: the
// two-letter code comes first, and a three-letter one is used only where the language has none.
QString SubtitleTracks::bcp47Language(const QString &sTag)
{
    QString sRest;
    const QLocale::Language language = tagLanguage(sTag, &sRest);
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return QString();
    QString sCode = QLocale::languageToCode(language, QLocale::ISO639Part1);
    if (sCode.isEmpty())
        sCode = QLocale::languageToCode(language, QLocale::ISO639Part2T);
    if (sCode.isEmpty())
        sCode = QLocale::languageToCode(language, QLocale::ISO639Part3);
    return sCode.isEmpty() ? QString() : cleanLanguage(sCode + sRest);
}

QString SubtitleTracks::languageName(const QString &sTag)
{
    const QLocale::Language language = tagLanguage(sTag, nullptr);
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return QString();
    return QLocale::languageToString(language);
}

QList<SubtitleTracks::Track> SubtitleTracks::read(const QString &sFolder)
{
    QFile file;
    if (!PathGuard::openRegularFile(&file, MovieFiles::path(sFolder, MovieFiles::Subtitles)))
        return {};
    // One byte more than allowed is asked for, which tells a file that is too large from one that
    // just fits.
    const QByteArray data = file.read(MaxListBytes + 1);
    if (data.size() > MaxListBytes)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isArray() || document.array().size() > MaxTracks)
        return {};
    QList<Track> tracks;
    const QJsonArray entries = document.array();
    for (const QJsonValue &entry : entries) {
        // The index of each track names its files: a list with a stray
        // entry is not taken at all, rather than shifted.
        if (!entry.isObject())
            return {};
        const QJsonObject object = entry.toObject();
        Track track;
        // A missing key or a value of another type reads as an empty text or false, so it does not
        // make the list invalid.
        track.sLanguage = cleanLanguage(object.value(QStringLiteral("language")).toString());
        track.sName = cleanName(object.value(QStringLiteral("name")).toString());
        // A source other than "sidecar" counts as embedded.
        track.sSource = object.value(QStringLiteral("source")).toString() == SidecarSource ? SidecarSource
                                                                                           : EmbeddedSource;
        track.bDefault = object.value(QStringLiteral("default")).toBool(false);
        track.bForced = object.value(QStringLiteral("forced")).toBool(false);
        // The number is the track's place counted from 1: a nameless third entry becomes "Track
        // 3".
        if (track.sName.isEmpty())
            track.sName = QStringLiteral("Track %1").arg(tracks.size() + 1);
        tracks.append(track);
    }
    return tracks;
}

bool SubtitleTracks::write(const QString &sFolder, const QList<Track> &tracks)
{
    QJsonArray entries;
    for (const Track &track : tracks) {
        entries.append(QJsonObject{{QStringLiteral("language"), track.sLanguage},
                                   {QStringLiteral("name"), track.sName},
                                   {QStringLiteral("source"), track.sSource},
                                   {QStringLiteral("default"), track.bDefault},
                                   {QStringLiteral("forced"), track.bForced}});
    }
    const QByteArray data = QJsonDocument(entries).toJson(QJsonDocument::Compact) + '\n';
    return WholeFile::write(MovieFiles::path(sFolder, MovieFiles::Subtitles), data);
}
