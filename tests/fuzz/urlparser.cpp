// Every URL parser operation on a request target. Targets reach the parser
// as the request line's bytes read as Latin-1; a first byte of 0xff reads
// the rest as UTF-8 instead, for text from elsewhere.
#include "fuzzcheck.h"

#include "http/urlparser.h"
#include "phone/phonerequest.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

bool isAsciiWithoutPercent(const QString &sText)
{
    for (const QChar c : sText) {
        if (c.unicode() > 0x7f || c == u'%')
            return false;
    }
    return true;
}

// The keys a create request is read with, and one word made of the input.
QStringList keys(const QString &sUrl)
{
    QStringList list{QStringLiteral("sout"), QStringLiteral("file"), QStringLiteral("width"),
                     QStringLiteral("fr"),   QStringLiteral("ab"),   QStringLiteral("vb")};
    QString sWord;
    for (const QChar c : sUrl.left(8)) {
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            sWord += c;
    }
    if (!sWord.isEmpty())
        list << sWord;
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    const char *pText = reinterpret_cast<const char *>(pData);
    const qsizetype iLength = static_cast<qsizetype>(iSize);
    const QString sUrl = iLength > 0 && pData[0] == 0xff ? QString::fromUtf8(pText + 1, iLength - 1)
                                                         : QString::fromLatin1(pText, iLength);

    const QString sDecoded = UrlParser::decode(sUrl);
    if (isAsciiWithoutPercent(sUrl))
        FUZZ_CHECK(sDecoded == sUrl);

    const QString sCommand = UrlParser::extractCommand(sUrl);
    FUZZ_CHECK(sCommand.isNull() || !sCommand.isEmpty());
    PhoneRequest::extractDirFromBrowse(sUrl);
    PhoneRequest::extractDirFromGetPath(sUrl);
    UrlParser::extractNameFromPlaylist(sUrl);
    UrlParser::extractTagFromPlaylist(sUrl);
    PhoneRequest::extractNameFromDelete(sUrl);
    for (const QString &sKey : keys(sUrl)) {
        const QString sValue = PhoneRequest::extractValue(sKey, sUrl);
        FUZZ_CHECK(sValue.isNull() || sUrl.contains(sKey + u'=' + sValue + u'&'));
    }

    const QHash<QString, QString> hParams = PhoneRequest::extractSetFromCreate(sUrl);
    // At most one field per raw '&'-separated part.
    FUZZ_CHECK(hParams.size() <= sUrl.count(u'&') + 1);
    for (auto it = hParams.cbegin(); it != hParams.cend(); ++it)
        FUZZ_CHECK(!it.key().isEmpty() && !it.key().contains(u'=') && !it.key().contains(u'&'));
    return 0;
}
