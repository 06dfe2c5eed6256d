// Raw bytes from a connection, as the server reads them: the request line
// scan and split, then the request, every field an endpoint reads and what
// the movie routes' patterns capture of its path.
#include "fuzzcheck.h"

#include "api/movieroutes.h"
#include "http/httprequest.h"
#include "http/requestline.h"
#include "http/routetable.h"
#include "phone/phonerequest.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

void checkFields(const HttpRequest &request)
{
    // Each field is read from the target as received or from its decoded
    // form, never made up.
    const QString sCommand = request.command();
    FUZZ_CHECK(sCommand.isNull() || (!sCommand.isEmpty() && request.target().contains(QStringLiteral("/secure?command=") + sCommand)));
    const PhoneRequest phone(request);
    const QString sDir = phone.browseDir();
    FUZZ_CHECK(sDir.isNull() || request.path().contains(QStringLiteral("/secure?command=browse&dir=") + sDir));
    const QString sName = phone.deleteName();
    FUZZ_CHECK(sName.isNull() || request.path().contains(QStringLiteral("/secure?command=delete&name=") + sName));
    const QString sMovie = request.playlistName();
    FUZZ_CHECK(sMovie.isNull() || request.path().contains(u'/' + sMovie + QStringLiteral("/stream")));
    const QString sTag = request.playlistTag();
    FUZZ_CHECK(sTag.isNull() || request.target().contains(QStringLiteral("tag=") + sTag));
    phone.startFolder();

    const QHash<QString, QString> hParams = phone.createParams();
    for (auto it = hParams.cbegin(); it != hParams.cend(); ++it)
        FUZZ_CHECK(!it.key().isEmpty() && !it.key().contains(u'=') && !it.key().contains(u'&'));
}

void checkCaptures(const HttpRequest &request)
{
    // A pattern's captures are whole path components, and put back into
    // the pattern they give the path that was matched.
    const QString sPath = request.resourcePath();
    if (sPath.isNull())
        return;
    for (const QString &sPattern : {MovieRoutes::Movie, MovieRoutes::Segment, MovieRoutes::SubtitleText}) {
        QStringList captures;
        if (!RouteTable::matchPattern(sPattern, sPath, &captures))
            continue;
        FUZZ_CHECK(captures.size() == sPattern.count(u'*'));
        for (const QString &sCapture : captures)
            FUZZ_CHECK(!sCapture.isEmpty() && !sCapture.contains(u'/'));
        FUZZ_CHECK(RouteTable::fill(sPattern, captures) == sPath);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    QByteArray buffered(reinterpret_cast<const char *>(pData), static_cast<qsizetype>(iSize));
    // A first byte of 1 repeats the rest up to the line limit, give or take
    // a byte or two, so that the limit itself is reached.
    if (buffered.size() > 1 && buffered.at(0) == '\x01') {
        const QByteArray pattern = buffered.mid(1);
        const qsizetype iTarget = RequestLine::MaxBytes - 2 + pattern.size() % 4;
        buffered = pattern.repeated(iTarget / pattern.size() + 1).left(iTarget);
    }

    qint64 iLineBytes = 0;
    const RequestLine::Status status = RequestLine::scan(buffered, &iLineBytes);
    const qsizetype iLineFeed = buffered.indexOf('\n');
    switch (status) {
    case RequestLine::Status::Incomplete:
        FUZZ_CHECK(iLineFeed < 0 && buffered.size() < RequestLine::MaxBytes);
        return 0;
    case RequestLine::Status::TooLong:
        FUZZ_CHECK((iLineFeed < 0 || iLineFeed >= RequestLine::MaxBytes) && buffered.size() >= RequestLine::MaxBytes);
        return 0;
    case RequestLine::Status::Complete:
        FUZZ_CHECK(iLineBytes == iLineFeed + 1 && iLineBytes <= RequestLine::MaxBytes);
        break;
    }

    const QByteArray line = buffered.left(iLineBytes);
    const QStringList parts = RequestLine::split(line);
    FUZZ_CHECK(!parts.isEmpty());
    qsizetype iLength = 0;
    for (const QString &sPart : parts) {
        for (const QChar c : sPart)
            FUZZ_CHECK(c != u' ' && c != u'\r' && c != u'\n' && c != QChar(0));
        iLength += sPart.size();
    }
    FUZZ_CHECK(iLength < line.size());

    // The server builds a request for GET lines only; the fields do not
    // depend on the method, so every line with a target is taken here.
    if (parts.size() < 2)
        return 0;
    const HttpRequest request(parts.at(0), parts.at(1));
    FUZZ_CHECK(request.method() == parts.at(0) && request.target() == parts.at(1));
    checkFields(request);
    checkCaptures(request);
    return 0;
}
