/*
 * Turns a playlist structure into text and reads such text back. text() writes the tags that are
 * set in a fixed order, while parse() goes line by line and accepts them in any order. A duration
 * or variant line is held as pending until the next line that is not empty, which must be its URI.
 * The two directions share the tag constants and the defaults of the structure, so a tag that was
 * absent when read is absent when written again.
 */
#include "library/hlsplaylist.h"

#include <QStringList>

#include <algorithm>

namespace {

// Constant from the start, so that playlists built while the program
// starts (the phones' short playlist) find them.
constexpr QLatin1String kHeadLine("#EXTM3U");
// The colon belongs to the tag: it keeps "#EXT-X-MEDIA:" from matching a "#EXT-X-MEDIA-SEQUENCE:"
// line, and the value starts right after it.
constexpr QLatin1String kVersionTag("#EXT-X-VERSION:");
constexpr QLatin1String kTargetTag("#EXT-X-TARGETDURATION:");
constexpr QLatin1String kSequenceTag("#EXT-X-MEDIA-SEQUENCE:");
constexpr QLatin1String kTypeTag("#EXT-X-PLAYLIST-TYPE:");
constexpr QLatin1String kMediaTag("#EXT-X-MEDIA:");
constexpr QLatin1String kVariantTag("#EXT-X-STREAM-INF:");
constexpr QLatin1String kEntryTag("#EXTINF:");
constexpr QLatin1String kEndTag("#EXT-X-ENDLIST");

// The longest segment a playlist may list.
constexpr double kMaxSegmentSeconds = 3600;

QLatin1String hlsYesNo(bool b)
{
    return b ? QLatin1String("YES") : QLatin1String("NO");
}

QString hlsQuoted(const QString &sValue)
{
    // Nothing is escaped, so the value must hold no quote: hlsAttributes() refuses a list with
    // such a value.
    return QLatin1Char('"') + sValue + QLatin1Char('"');
}

// An attribute list ("A=1,B=\"x,y\""), split at the commas outside quotes;
// quoted values without their quotes. False when a value holds a quote
// other than the pair around it, which no value written here holds.
bool hlsAttributes(QStringView list, QList<QPair<QString, QString>> *pAttributes)
{
    bool bQuoted = false;
    qsizetype iStart = 0;
    // Runs one step past the end, so that the end of the list closes the last attribute as a comma
    // would. For A=1,B="x,y" the pieces end at index 3 and at the end; the comma after x is passed
    // over because bQuoted is set there.
    for (qsizetype i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list.at(i) == QLatin1Char('"'))
            bQuoted = !bQuoted;
        if (i < list.size() && (bQuoted || list.at(i) != QLatin1Char(',')))
            continue;
        const QStringView attribute = list.mid(iStart, i - iStart);
        iStart = i + 1;
        const qsizetype iEquals = attribute.indexOf(QLatin1Char('='));
        // A piece without an equals sign, or with nothing before it, is skipped and does not fail
        // the list.
        if (iEquals <= 0)
            continue;
        QStringView value = attribute.mid(iEquals + 1);
        // The length check keeps a single quote from being taken for both ends of a pair; it stays
        // in the value and is refused below.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        if (value.contains(QLatin1Char('"')))
            return false;
        pAttributes->append({attribute.first(iEquals).toString(), value.toString()});
    }
    return true;
}

// The decimals of a duration written as this class writes one: digits,
// then a point and digits or nothing; -1 for any other form.
int hlsDecimals(QStringView number)
{
    const auto digits = [](QStringView part) {
        return !part.isEmpty()
            && std::all_of(part.begin(), part.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    };
    const qsizetype iPoint = number.indexOf(QLatin1Char('.'));
    if (iPoint < 0)
        return digits(number) ? 0 : -1;
    const QStringView decimals = number.mid(iPoint + 1);
    return digits(number.first(iPoint)) && digits(decimals) ? int(decimals.size()) : -1;
}

// The number after a tag; the old value when it is not one.
int hlsNumber(QStringView value, int iOld)
{
    // A number that is malformed or too large for an int leaves the field as it was: a bad version
    // in a fresh playlist stays 0 and is not written again.
    bool bOk = false;
    const int i = value.toInt(&bOk);
    return bOk ? i : iOld;
}

} // namespace

HlsPlaylist HlsPlaylist::media(int iTargetDuration, bool bVod)
{
    // The list starts without segments and open; the caller appends the segments and sets bEnded
    // once it is whole.
    HlsPlaylist playlist;
    playlist.iVersion = 3;
    playlist.iTargetDuration = iTargetDuration;
    playlist.iMediaSequence = 0;
    if (bVod)
        playlist.sPlaylistType = QStringLiteral("VOD");
    return playlist;
}

QString HlsPlaylist::text() const
{
    QString sText;
    const auto line = [&sText](QLatin1String tag, const QString &sValue) {
        sText += tag;
        sText += sValue;
        sText += QLatin1Char('\n');
    };
    line(kHeadLine, QString());
    if (iVersion > 0)
        line(kVersionTag, QString::number(iVersion));
    for (const Rendition &rendition : renditions) {
        QString sAttributes = QStringLiteral("TYPE=") + rendition.sType + QStringLiteral(",GROUP-ID=")
            + hlsQuoted(rendition.sGroup) + QStringLiteral(",NAME=") + hlsQuoted(rendition.sName);
        if (!rendition.sLanguage.isEmpty())
            sAttributes += QStringLiteral(",LANGUAGE=") + hlsQuoted(rendition.sLanguage);
        sAttributes += QStringLiteral(",DEFAULT=") + hlsYesNo(rendition.bDefault) + QStringLiteral(",AUTOSELECT=")
            + hlsYesNo(rendition.bAutoSelect) + QStringLiteral(",FORCED=") + hlsYesNo(rendition.bForced)
            + QStringLiteral(",URI=") + hlsQuoted(rendition.sUri);
        line(kMediaTag, sAttributes);
    }
    for (const Variant &variant : variants) {
        QString sAttributes = QStringLiteral("BANDWIDTH=") + QString::number(variant.iBandwidth);
        // A size with one side unknown is left out altogether; parse() then leaves both at 0.
        if (variant.iWidth > 0 && variant.iHeight > 0)
            sAttributes += QStringLiteral(",RESOLUTION=%1x%2").arg(variant.iWidth).arg(variant.iHeight);
        if (!variant.sSubtitles.isEmpty())
            sAttributes += QStringLiteral(",SUBTITLES=") + hlsQuoted(variant.sSubtitles);
        line(kVariantTag, sAttributes);
        // The URI must be the very next line: parse() refuses a tag in between.
        line(QLatin1String(), variant.sUri);
    }
    // Zero is a real value here and for the media sequence, so below 0 stands for unset; for the
    // version it is 0.
    if (iTargetDuration >= 0)
        line(kTargetTag, QString::number(iTargetDuration));
    if (iMediaSequence >= 0)
        line(kSequenceTag, QString::number(iMediaSequence));
    if (!sPlaylistType.isEmpty())
        line(kTypeTag, sPlaylistType);
    for (const Segment &segment : segments) {
        line(QLatin1String(), entry(segment.dSeconds, iDecimals));
        line(QLatin1String(), segment.sUri);
    }
    if (bEnded)
        line(kEndTag, QString());
    return sText;
}

QString HlsPlaylist::entry(double dSeconds, int iDecimals)
{
    // The 'f' format never gives an exponent, which hlsDecimals() would refuse. 2 seconds with 3
    // decimals give "#EXTINF:2.000,".
    return QString(kEntryTag) + QString::number(dSeconds, 'f', iDecimals) + QLatin1Char(',');
}

bool HlsPlaylist::parse(const QString &sText, HlsPlaylist *pPlaylist)
{
    // The newline at the end of a text gives an empty last line, which the loop skips. Carriage
    // returns are not removed, so a text with CRLF line ends already fails at the head line.
    const QStringList lines = sText.split(QLatin1Char('\n'));
    if (lines.value(0) != kHeadLine)
        return false;
    // Filled locally and copied out only at the end, so the caller's playlist is untouched when
    // the result is false.
    HlsPlaylist playlist;
    // At most one of these two is set at a time. -1 means that no duration waits for its URI,
    // which works because an accepted duration is above 0.
    double dPending = -1;
    bool bVariantPending = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &sLine = lines.at(i);
        if (sLine.isEmpty())
            continue;
        if (playlist.bEnded)
            return false; // nothing follows the end
        const bool bTag = sLine.startsWith(QLatin1Char('#'));
        if (bTag && (dPending >= 0 || bVariantPending))
            return false; // a tag between a duration or variant and its URI
        if (sLine.startsWith(kEntryTag)) {
            // The comma must end the line, so an entry with a title after it is refused.
            if (!sLine.endsWith(QLatin1Char(',')))
                return false;
            const QStringView number = QStringView(sLine).mid(kEntryTag.size(), sLine.size() - kEntryTag.size() - 1);
            // The first segment replaces the default of 3 decimals, later ones can only raise the
            // number: "10" and then "2.5" give 1, and the first is written back as "10.0".
            const int iDecimals = hlsDecimals(number);
            bool bOk = false;
            dPending = number.toDouble(&bOk);
            if (iDecimals < 0 || !bOk || !(dPending > 0) || dPending > kMaxSegmentSeconds)
                return false;
            // Written back with the decimals of the longest, so that no
            // duration is rounded.
            playlist.iDecimals = playlist.segments.isEmpty() ? iDecimals : qMax(playlist.iDecimals, iDecimals);
        } else if (sLine == kEndTag) {
            playlist.bEnded = true;
        } else if (sLine.startsWith(kVersionTag)) {
            playlist.iVersion = hlsNumber(QStringView(sLine).mid(kVersionTag.size()), playlist.iVersion);
        } else if (sLine.startsWith(kTargetTag)) {
            playlist.iTargetDuration = hlsNumber(QStringView(sLine).mid(kTargetTag.size()), playlist.iTargetDuration);
        } else if (sLine.startsWith(kSequenceTag)) {
            playlist.iMediaSequence = hlsNumber(QStringView(sLine).mid(kSequenceTag.size()), playlist.iMediaSequence);
        } else if (sLine.startsWith(kTypeTag)) {
            playlist.sPlaylistType = sLine.mid(kTypeTag.size());
        } else if (sLine.startsWith(kMediaTag)) {
            Rendition rendition;
            QList<QPair<QString, QString>> attributes;
            if (!hlsAttributes(QStringView(sLine).mid(kMediaTag.size()), &attributes))
                return false;
            // Names not listed here are ignored, and of a repeated name the last one counts. An
            // absent attribute keeps the default of Rendition, so AUTOSELECT is true unless the
            // line says otherwise; a flag that is present is true only for exactly "YES".
            for (const auto &[sKey, sValue] : std::as_const(attributes)) {
                if (sKey == QLatin1String("TYPE") && sValue.contains(QLatin1Char(',')))
                    return false; // written without quotes, so with no comma
                if (sKey == QLatin1String("TYPE"))
                    rendition.sType = sValue;
                else if (sKey == QLatin1String("GROUP-ID"))
                    rendition.sGroup = sValue;
                else if (sKey == QLatin1String("NAME"))
                    rendition.sName = sValue;
                else if (sKey == QLatin1String("LANGUAGE"))
                    rendition.sLanguage = sValue;
                else if (sKey == QLatin1String("DEFAULT"))
                    rendition.bDefault = sValue == QLatin1String("YES");
                else if (sKey == QLatin1String("AUTOSELECT"))
                    rendition.bAutoSelect = sValue == QLatin1String("YES");
                else if (sKey == QLatin1String("FORCED"))
                    rendition.bForced = sValue == QLatin1String("YES");
                else if (sKey == QLatin1String("URI"))
                    rendition.sUri = sValue;
            }
            playlist.renditions.append(rendition);
        } else if (sLine.startsWith(kVariantTag)) {
            Variant variant;
            QList<QPair<QString, QString>> attributes;
            if (!hlsAttributes(QStringView(sLine).mid(kVariantTag.size()), &attributes))
                return false;
            for (const auto &[sKey, sValue] : std::as_const(attributes)) {
                if (sKey == QLatin1String("BANDWIDTH")) {
                    variant.iBandwidth = sValue.toInt();
                } else if (sKey == QLatin1String("RESOLUTION")) {
                    // "1280x720" has its x at index 4 and gives 1280 and 720. Without an x, or
                    // with nothing before it, both become 0, and text() writes no RESOLUTION.
                    const qsizetype iX = sValue.indexOf(QLatin1Char('x'));
                    variant.iWidth = iX > 0 ? sValue.left(iX).toInt() : 0;
                    variant.iHeight = iX > 0 ? sValue.mid(iX + 1).toInt() : 0;
                } else if (sKey == QLatin1String("SUBTITLES")) {
                    variant.sSubtitles = sValue;
                }
            }
            // Appended before its URI is known; the next line that is not empty fills it in
            // through last().
            playlist.variants.append(variant);
            bVariantPending = true;
        } else if (bTag) {
            // Plain comment lines end up here too. Between a duration or variant and its URI they
            // were already refused above.
            continue; // a tag this system does not write
        } else if (bVariantPending) {
            playlist.variants.last().sUri = sLine;
            bVariantPending = false;
        } else if (dPending >= 0) {
            playlist.segments.append({dPending, sLine});
            // Cleared so that a second URI in a row is refused instead of taking the same
            // duration.
            dPending = -1;
        } else {
            return false; // a URI with no duration
        }
    }
    // A text that stops before the URI of its last duration or variant is incomplete.
    if (dPending >= 0 || bVariantPending)
        return false;
    *pPlaylist = playlist;
    return true;
}
