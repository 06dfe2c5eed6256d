#include "library/moviefolder.h"

#include "core/jsonstring.h"
#include "core/pathguard.h"
#include "core/wholefile.h"
#include "library/smallfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>
#include <QUrl>

namespace {

// Between two entries of params.txt, and between a key and its value.
const QString kEntrySeparator = QStringLiteral("\" ,  \"");
const QString kKeySeparator = QStringLiteral("\": \"");

// "{", the entries " \"key\": \"value\" " joined by ", ", then "}"; the
// keys and values are put in as given.
QString objectText(const MovieFolder::Entries &entries)
{
    QStringList items;
    items.reserve(entries.size());
    for (const auto &entry : entries)
        items << QStringLiteral(" \"%1\": \"%2\" ").arg(entry.first, entry.second);
    return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// True when the object holds exactly these entries, every value a string.
bool holdsExactly(const QJsonObject &object, const MovieFolder::Entries &entries)
{
    if (object.size() != entries.size())
        return false;
    for (const auto &entry : entries) {
        const QJsonValue value = object.value(entry.first);
        if (!value.isString() || value.toString() != entry.second)
            return false;
    }
    return true;
}

} // namespace

QString MovieFolder::playlistAddress(const QString &sName)
{
    return QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(sName)) + QLatin1Char('/') + MovieFiles::Playlist;
}

QString MovieFolder::uniqueFolderPath(const QString &sRoot, const QString &sBase)
{
    const QString sFirst = QStringLiteral("%1/%2").arg(sRoot, sBase);
    QString sPath = sFirst;
    for (qint64 n = 1; QFileInfo::exists(sPath) || QFileInfo(sPath).isSymLink(); ++n)
        sPath = sFirst + QLatin1Char('_') + QString::number(n);
    return sPath;
}

QString MovieFolder::paramsText(const QHash<QString, QString> &hParams)
{
    Entries entries;
    entries.reserve(hParams.size());
    for (auto it = hParams.cbegin(); it != hParams.cend(); ++it)
        entries << qMakePair(it.key(), it.value());
    return objectText(entries);
}

bool MovieFolder::writeParams(const QString &sFolder, const QHash<QString, QString> &hParams)
{
    // Whole or not at all: a movie taken up after a crash reads it again.
    return WholeFile::write(MovieFiles::path(sFolder, MovieFiles::Params), paramsText(hParams).toUtf8());
}

MovieFolder::Params MovieFolder::params(const QString &sFolder)
{
    Params params;
    Entries entries;
    if (!parseParams(readParams(sFolder), &entries))
        return params;
    const auto streamIndex = [](const QString &sValue) {
        bool bNumber = false;
        const int i = sValue.toInt(&bNumber);
        return bNumber && i >= 0 ? i : -1;
    };
    for (const auto &entry : std::as_const(entries)) {
        if (entry.first == QLatin1String("file"))
            params.sFile = entry.second;
        else if (entry.first == QLatin1String("preset"))
            params.sPreset = entry.second;
        else if (entry.first == QLatin1String("audio"))
            params.iAudio = streamIndex(entry.second);
        else if (entry.first == QLatin1String("burnSubtitle"))
            params.iBurnSubtitle = streamIndex(entry.second);
    }
    return params;
}

bool MovieFolder::isEnded(const QString &sFolder)
{
    QFile file(MovieFiles::path(sFolder, MovieFiles::Playlist));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(file.readAll()).contains(EndListTag);
}

QString MovieFolder::readParams(const QString &sFolder)
{
    // One byte more than allowed tells a file that is too large without
    // reading it whole. Carriage returns count towards the limit and are
    // then dropped, as text mode drops them.
    QByteArray bytes;
    if (!SmallFile::read(MovieFiles::path(sFolder, MovieFiles::Params), ParamsLimit + 1, &bytes))
        return QString();
    if (bytes.size() > ParamsLimit)
        return QString();
    bytes.replace('\r', QByteArray());
    return QString::fromUtf8(bytes);
}

bool MovieFolder::parseParams(const QString &sText, Entries *pEntries)
{
    pEntries->clear();
    if (sText.size() < 2 || !sText.startsWith(QLatin1Char('{')) || !sText.endsWith(QLatin1Char('}')))
        return false;
    const QString sInner = sText.mid(1, sText.size() - 2);
    if (sInner.isEmpty())
        return true;
    if (sInner.size() < 4 || !sInner.startsWith(QLatin1String(" \"")) || !sInner.endsWith(QLatin1String("\" ")))
        return false;
    // Nothing in the file is escaped, so a value that itself holds the entry
    // separator cannot be told apart from two entries.
    const QStringList items = sInner.mid(2, sInner.size() - 4).split(kEntrySeparator);
    for (const QString &sItem : items) {
        const qsizetype iColon = sItem.indexOf(kKeySeparator);
        if (iColon < 0) {
            pEntries->clear();
            return false;
        }
        pEntries->append(qMakePair(sItem.left(iColon), sItem.mid(iColon + kKeySeparator.size())));
    }
    return true;
}

QString MovieFolder::escapeChainQuotes(const QString &sText)
{
    // Greedy, and "." also matches a line feed: a match runs from the first
    // index=" to the last .m3u8" (dst=" to the last .ts") in the whole text.
    static const QRegularExpression index(QStringLiteral("index=\"(.*\\.m3u8)\""),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression dst(QStringLiteral("dst=\"(.*\\.ts)\""),
                                        QRegularExpression::DotMatchesEverythingOption);
    QString sResult = sText;
    sResult.replace(index, QStringLiteral("index=\\\"\\1\\\""));
    sResult.replace(dst, QStringLiteral("dst=\\\"\\1\\\""));
    return sResult;
}

QString MovieFolder::paramsJson(const QString &sStored, const QString &sEscaped)
{
    Entries entries;
    const bool bLayout = parseParams(sStored, &entries);
    QString sRewritten;
    if (bLayout) {
        Entries escaped;
        escaped.reserve(entries.size());
        for (const auto &entry : entries)
            escaped << qMakePair(JsonString::escape(entry.first), JsonString::escape(entry.second));
        sRewritten = objectText(escaped);
        // The usual case, settled without a parser: whichever of the two
        // texts below is chosen, it is this one.
        if (sRewritten == JsonString::escapeMarkup(sEscaped))
            return sRewritten;
    }

    // Qt's parser is lenient (it takes raw control characters and unknown
    // escapes), so a text is kept only when it also decodes to exactly the
    // stored entries and holds no control character. JSON itself forbids
    // only the C0 controls raw; with DEL or a C1 control in it the rewritten
    // text is served, which decodes to the same entries.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(sEscaped.toUtf8(), &error);
    const bool bObject = error.error == QJsonParseError::NoError && document.isObject();

    if (bLayout) {
        if (bObject && !PathGuard::hasControlCharacters(sEscaped) && holdsExactly(document.object(), entries))
            return JsonString::escapeMarkup(sEscaped);
        return sRewritten;
    }
    // Not written by the transcode queue: a JSON object is passed on in Qt's
    // own strict form, anything else gives no entries.
    if (bObject)
        return JsonString::escapeMarkup(QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
    return QStringLiteral("{}");
}

QList<QString> MovieFolder::listedSegments(const QString &sPlaylist)
{
    QList<QString> names;
    for (QStringView line : QStringView(sPlaylist).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A query or a fragment is not part of the file name.
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line.at(i) == QLatin1Char('?') || line.at(i) == QLatin1Char('#')) {
                line = line.first(i);
                break;
            }
        }
        names << line.mid(line.lastIndexOf(QLatin1Char('/')) + 1).toString();
    }
    return names;
}

bool MovieFolder::isSegmentName(const QString &sName)
{
    return sName.startsWith(SegmentPrefix) && sName.endsWith(QLatin1String(".ts"));
}
