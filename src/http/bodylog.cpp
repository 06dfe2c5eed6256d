#include "http/bodylog.h"

#include "core/logger.h"

namespace {

const QString kSeparator = QStringLiteral("---------------");

// Loops that run over every large body, whether or not its log lines are
// written, so they are ones that the compiler vectorizes: no branches.

// True when every unit is below U+0080, so that each unit is one byte.
bool isAscii(QStringView text)
{
    const char16_t *pUnits = text.utf16();
    char16_t iAll = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        iAll |= pUnits[i];
    return iAll < 0x80;
}

// The UTF-8 length of the text: one byte per unit, one more from U+0080 on,
// one more from U+0800 on, and a surrogate pair four bytes in all. The sums
// are 16-bit over blocks short enough that they cannot overflow.
qint64 utf8Size(QStringView text)
{
    constexpr qsizetype kBlock = 16384;
    const char16_t *pUnits = text.utf16();
    qint64 iBytes = text.size();
    for (qsizetype iStart = 0; iStart < text.size(); iStart += kBlock) {
        const qsizetype iEnd = qMin(text.size(), iStart + kBlock);
        quint16 iExtra = 0;
        for (qsizetype i = iStart; i < iEnd; ++i) {
            const char16_t c = pUnits[i];
            iExtra += quint16((c >= 0x80) + (c >= 0x800) - (char16_t(c - 0xD800) < 0x800));
        }
        iBytes += iExtra;
    }
    return iBytes;
}

// The start of the text that takes at most iLimit bytes in UTF-8, as it is
// sent: no character is cut.
QString utf8Head(QStringView text, qsizetype iLimit)
{
    qsizetype iUnits = qMin(text.size(), iLimit);
    if (iUnits > 0 && text.at(iUnits - 1).isHighSurrogate())
        --iUnits;
    const QByteArray head = text.first(iUnits).toUtf8();
    if (head.size() <= iLimit)
        return QString::fromUtf8(head);
    qsizetype iCut = iLimit;
    while (iCut > 0 && (uchar(head.at(iCut)) & 0xC0) == 0x80)
        --iCut;
    return QString::fromUtf8(head.first(iCut));
}

} // namespace

void BodyLog::write(const QString &sTitle, const QString &sBody)
{
    if (!Logger::writes(0))
        return;
    Logger::debug(sTitle);
    Logger::debug(kSeparator);
    // A small body is logged whole; of a large one only its start, so that
    // big answers do not copy themselves into the log on every request.
    if (sBody.size() * 3 <= MaxLoggedBodyBytes) {
        Logger::debug(sBody);
    } else {
        const bool bAscii = isAscii(sBody);
        const qint64 iBytes = bAscii ? sBody.size() : utf8Size(sBody);
        if (iBytes <= MaxLoggedBodyBytes) {
            Logger::debug(sBody);
        } else {
            Logger::debug(bAscii ? sBody.left(MaxLoggedBodyBytes) : utf8Head(sBody, MaxLoggedBodyBytes));
            Logger::debug(QStringLiteral("... (%1 bytes)").arg(iBytes));
        }
    }
    Logger::debug(kSeparator);
}
