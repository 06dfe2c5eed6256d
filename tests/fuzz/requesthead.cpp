// Raw bytes of a whole request, as the JSON API's routes read it: the head
// with its fields, and a body framed by Content-Length. The bytes are also
// read as they would arrive in two pieces, which must give the same answer.
#include "fuzzcheck.h"

#include "http/requesthead.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    if (iSize < 1)
        return 0;
    // The first byte says where the second piece begins.
    const QByteArray buffered(reinterpret_cast<const char *>(pData) + 1, static_cast<qsizetype>(iSize - 1));
    const qsizetype iSplit = buffered.isEmpty() ? 0 : pData[0] % (buffered.size() + 1);

    RequestHead whole;
    qsizetype iSearched = 0;
    const RequestHead::Status status = whole.read(buffered, &iSearched);
    FUZZ_CHECK(iSearched >= 0 && iSearched <= buffered.size());

    RequestHead pieces;
    qsizetype iPieceSearched = 0;
    RequestHead::Status first = pieces.read(QByteArrayView(buffered).first(iSplit), &iPieceSearched);
    RequestHead::Status second = first;
    if (first == RequestHead::Status::Incomplete)
        second = pieces.read(buffered, &iPieceSearched);
    // A prefix that decides decides as the whole would; otherwise the two
    // readings agree.
    FUZZ_CHECK(second == status);

    switch (status) {
    case RequestHead::Status::Complete: {
        FUZZ_CHECK(whole.bytes() <= buffered.size());
        FUZZ_CHECK(whole.body().size() <= RequestHead::MaxBodyBytes);
        FUZZ_CHECK(whole.bytes() - whole.body().size() <= RequestHead::MaxHeadBytes);
        FUZZ_CHECK(buffered.mid(whole.bytes() - whole.body().size(), whole.body().size()) == whole.body());
        FUZZ_CHECK(!whole.fields().contains("transfer-encoding"));
        for (auto it = whole.fields().cbegin(); it != whole.fields().cend(); ++it) {
            FUZZ_CHECK(!it.key().isEmpty() && it.key() == it.key().toLower());
            FUZZ_CHECK(!it.key().contains(':') && !it.key().contains('\n'));
            FUZZ_CHECK(!it.value().contains('\n') && !it.value().contains('\0'));
        }
        if (second == RequestHead::Status::Complete) {
            FUZZ_CHECK(pieces.fields() == whole.fields());
            FUZZ_CHECK(pieces.body() == whole.body() && pieces.bytes() == whole.bytes());
        }
        break;
    }
    case RequestHead::Status::Incomplete:
        FUZZ_CHECK(buffered.size() < RequestHead::MaxHeadBytes + RequestHead::MaxBodyBytes);
        break;
    default:
        break;
    }
    return 0;
}
