#include "http/requesthead.h"

namespace {

// Fields that must not appear twice with different values.
bool isSingleton(const QByteArray &name)
{
    return name == "host" || name == "content-length" || name == "content-type";
}

} // namespace

bool RequestHead::isDecimal(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool RequestHead::readsWhole(const QString &sTarget)
{
    return sTarget.startsWith(ReadWholePrefix);
}

RequestHead::Status RequestHead::read(QByteArrayView buffered, qsizetype *iSearchedBytes)
{
    // [rfc9112] 2.2: a line ends with CRLF, and a bare LF is accepted as
    // well. The head ends at the first empty line.
    qsizetype iHeadEnd = -1;
    qsizetype iFrom = qMax<qsizetype>(0, *iSearchedBytes - 2);
    for (;;) {
        const qsizetype iLf = buffered.indexOf('\n', iFrom);
        if (iLf < 0)
            break;
        if (iLf + 1 < buffered.size() && buffered.at(iLf + 1) == '\n') {
            iHeadEnd = iLf + 2;
            break;
        }
        if (iLf + 2 < buffered.size() && buffered.at(iLf + 1) == '\r' && buffered.at(iLf + 2) == '\n') {
            iHeadEnd = iLf + 3;
            break;
        }
        if (iLf + 2 >= buffered.size())
            break;
        iFrom = iLf + 1;
    }
    if (iHeadEnd < 0) {
        *iSearchedBytes = buffered.size();
        return buffered.size() >= MaxHeadBytes ? Status::HeadTooLarge : Status::Incomplete;
    }
    if (iHeadEnd > MaxHeadBytes)
        return Status::HeadTooLarge;

    m_hFields.clear();
    m_body.clear();
    const QByteArrayView head = buffered.first(iHeadEnd);
    // The request line first; field lines follow.
    qsizetype iLine = head.indexOf('\n') + 1;
    while (iLine < head.size()) {
        const qsizetype iEnd = head.indexOf('\n', iLine);
        QByteArrayView line = head.sliced(iLine, iEnd - iLine);
        iLine = iEnd + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        // [rfc9112] 5.1: no whitespace between the name and the colon, and
        // obsolete line folding is refused.
        const qsizetype iColon = line.indexOf(':');
        if (iColon <= 0 || line.at(0) == ' ' || line.at(0) == '\t' || line.at(iColon - 1) == ' '
            || line.at(iColon - 1) == '\t')
            return Status::Malformed;
        const QByteArray name = line.first(iColon).toByteArray().toLower();
        const QByteArray value = line.sliced(iColon + 1).trimmed().toByteArray();
        if (name.contains('\0') || value.contains('\0'))
            return Status::Malformed;
        const auto it = m_hFields.constFind(name);
        if (it != m_hFields.constEnd()) {
            // [rfc9112] 3.2: a server answers 400 to more than one Host
            // field, even when the copies agree.
            if (name == "host" || (isSingleton(name) && *it != value))
                return Status::Malformed;
            if (!isSingleton(name))
                m_hFields[name] = *it + ", " + value;
            continue;
        }
        m_hFields.insert(name, value);
    }

    // [rfc9112] 6.1: a body of another framing than Content-Length.
    if (m_hFields.contains("transfer-encoding"))
        return Status::LengthRequired;
    qint64 iBodyBytes = 0;
    const auto length = m_hFields.constFind("content-length");
    if (length != m_hFields.constEnd()) {
        if (!isDecimal(*length))
            return Status::Malformed;
        iBodyBytes = length->toLongLong();
    }
    if (iBodyBytes > MaxBodyBytes)
        return Status::BodyTooLarge;
    if (buffered.size() - iHeadEnd < iBodyBytes) {
        // The head is complete: the next look finds its end at once.
        *iSearchedBytes = iHeadEnd - 3;
        return Status::Incomplete;
    }
    m_body = buffered.sliced(iHeadEnd, iBodyBytes).toByteArray();
    m_iBytes = iHeadEnd + iBodyBytes;
    return Status::Complete;
}
