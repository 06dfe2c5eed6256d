#ifndef REQUESTHEAD_H
#define REQUESTHEAD_H

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

// Reading of a whole request, head and body. The JSON API needs all of it;
// every other request has its head and body read too, so that none of its
// bytes is ever taken as another request. Kept apart from the socket so that
// it can be tested and fuzzed on its own.
//
// The head is bounded, and a body is read only when Content-Length gives
// its size, up to MaxBodyBytes; a body of any other framing (chunked) is not
// read at all.
class RequestHead
{
public:
    // The targets whose requests are read whole.
    static inline const QString ReadWholePrefix = QStringLiteral("/api/");

    // Request line and header fields together, line ends included.
    static constexpr qint64 MaxHeadBytes = 64 * 1024;
    static constexpr qint64 MaxBodyBytes = 64 * 1024;

    enum class Status {
        Incomplete,
        // No empty line within MaxHeadBytes.
        HeadTooLarge,
        // A field line without a colon, a bad or differing Content-Length,
        // a second Host, a blank before a colon.
        Malformed,
        // Transfer-Encoding: the length is not known in advance.
        LengthRequired,
        BodyTooLarge,
        Complete,
    };

    // True for a target whose request is read whole.
    static bool readsWhole(const QString &sTarget);
    // Digits only, at most 18 of them: a length or an offset that fits a qint64.
    static bool isDecimal(QByteArrayView text);

    // Looks at the buffered bytes of a connection, from its request line on.
    // iSearchedBytes carries how far an earlier call looked for the end of
    // the head without finding it, so that a head that arrives byte by byte
    // is not searched again from the start each time; begin with 0.
    Status read(QByteArrayView buffered, qsizetype *iSearchedBytes);

    // Once Complete: the fields by lower-case name, the body, and how many
    // bytes the request took.
    const QHash<QByteArray, QByteArray> &fields() const { return m_hFields; }
    const QByteArray &body() const { return m_body; }
    qint64 bytes() const { return m_iBytes; }

private:
    QHash<QByteArray, QByteArray> m_hFields;
    QByteArray m_body;
    qint64 m_iBytes = 0;
};

#endif // REQUESTHEAD_H
