// The playlist reader. Whatever it takes for a playlist is written back as a
// playlist that it takes again, with the same segments, renditions and
// variants, and whose text is written back unchanged.
#include "fuzzcheck.h"

#include "library/hlsplaylist.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// Tags are written only when set (HlsPlaylist's text()): an unset value
// reads back as unset.
int setOrUnset(int iValue, int iUnset)
{
    return iValue > iUnset ? iValue : iUnset;
}

void checkSameRendition(const HlsPlaylist::Rendition &read, const HlsPlaylist::Rendition &again)
{
    FUZZ_CHECK(again.sType == read.sType);
    FUZZ_CHECK(again.sGroup == read.sGroup);
    FUZZ_CHECK(again.sName == read.sName);
    FUZZ_CHECK(again.sLanguage == read.sLanguage);
    FUZZ_CHECK(again.bDefault == read.bDefault);
    FUZZ_CHECK(again.bAutoSelect == read.bAutoSelect);
    FUZZ_CHECK(again.bForced == read.bForced);
    FUZZ_CHECK(again.sUri == read.sUri);
}

void checkSameVariant(const HlsPlaylist::Variant &read, const HlsPlaylist::Variant &again)
{
    FUZZ_CHECK(again.iBandwidth == read.iBandwidth);
    const bool bResolution = read.iWidth > 0 && read.iHeight > 0;
    FUZZ_CHECK(again.iWidth == (bResolution ? read.iWidth : 0));
    FUZZ_CHECK(again.iHeight == (bResolution ? read.iHeight : 0));
    FUZZ_CHECK(again.sSubtitles == read.sSubtitles);
    FUZZ_CHECK(again.sUri == read.sUri);
}

void checkSamePlaylist(const HlsPlaylist &read, const HlsPlaylist &again)
{
    FUZZ_CHECK(again.iVersion == setOrUnset(read.iVersion, 0));
    FUZZ_CHECK(again.iTargetDuration == setOrUnset(read.iTargetDuration, -1));
    FUZZ_CHECK(again.iMediaSequence == setOrUnset(read.iMediaSequence, -1));
    FUZZ_CHECK(again.sPlaylistType == read.sPlaylistType);
    // The segments' durations exactly: a plan read back from its playlist
    // starts every segment where it started before.
    FUZZ_CHECK(again.segments == read.segments);
    FUZZ_CHECK(again.bEnded == read.bEnded);
    FUZZ_CHECK(again.renditions.size() == read.renditions.size());
    for (qsizetype i = 0; i < read.renditions.size(); ++i)
        checkSameRendition(read.renditions.at(i), again.renditions.at(i));
    FUZZ_CHECK(again.variants.size() == read.variants.size());
    for (qsizetype i = 0; i < read.variants.size(); ++i)
        checkSameVariant(read.variants.at(i), again.variants.at(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    const QString sInput = QString::fromUtf8(reinterpret_cast<const char *>(pData), static_cast<qsizetype>(iSize));
    HlsPlaylist read;
    if (!HlsPlaylist::parse(sInput, &read))
        return 0;

    const QString sWritten = read.text();
    FUZZ_CHECK(sWritten.startsWith(QLatin1String("#EXTM3U\n")));
    HlsPlaylist again;
    FUZZ_CHECK(HlsPlaylist::parse(sWritten, &again));
    checkSamePlaylist(read, again);
    FUZZ_CHECK(again.text() == sWritten);
    return 0;
}
