/*
 * Finds the end of a request line in buffered bytes and cuts the line into its parts; neither step
 * keeps state, so scan starts from the first byte at each call.
 */
#include "http/requestline.h"

namespace {

bool isSeparator(char c)
{
    return c == ' ' || c == '\r' || c == '\n';
}

} // namespace

RequestLine::Status RequestLine::scan(QByteArrayView buffered, qint64 *iLineBytes)
{
    // The search stops at MaxBytes, so a line feed beyond it counts as TooLong even when it is
    // already buffered.
    const qsizetype lf = buffered.first(qMin<qsizetype>(buffered.size(), MaxBytes)).indexOf('\n');
    if (lf >= 0) {
        *iLineBytes = lf + 1;
        return Status::Complete;
    }
    return buffered.size() >= MaxBytes ? Status::TooLong : Status::Incomplete;
}

QStringList RequestLine::split(QByteArrayView line)
{
    const qsizetype nul = line.indexOf('\0');
    if (nul >= 0)
        line = line.first(nul);
    // What "[ \r\n][ \r\n]*" splitting gives, without a regular expression
    // on every request.
    QStringList parts;
    qsizetype iStart = 0;
    qsizetype i = 0;
    while (i < line.size()) {
        if (!isSeparator(line[i])) {
            ++i;
            continue;
        }
        // A line that starts with a separator gives an empty first part.
        parts << QString::fromLatin1(line.sliced(iStart, i - iStart));
        while (i < line.size() && isSeparator(line[i]))
            ++i;
        iStart = i;
    }
    // After a trailing separator this is the empty last part; an empty line gives one empty part,
    // so the list always has a first element.
    parts << QString::fromLatin1(line.sliced(iStart));
    return parts;
}
