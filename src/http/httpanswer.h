#ifndef HTTPANSWER_H
#define HTTPANSWER_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class PendingAnswer;
class QFile;

// What an endpoint gives back for one request. The connection writes it,
// its head formatted by ResponseWriter, and then ends as after every answer.
//
// An answer is one of:
// - bytes: a status, header fields and a body;
// - a file: a head, then the bytes of an opened file, streamed by the
//   connection (a segment);
// - pending: the answer comes later, from a PendingAnswer (a playlist that
//   waits for its first segment);
// - silent: nothing is sent, and the connection ends as after an answer;
// - dropped: the connection is closed at once, without a byte.
//
// Heads come in two forms. The phones' form is the one they have always
// received: "HTTP/1.1 200 Ok", the local date in Qt's text form, a Server
// field, and a charset on text types. The standard form, for the web player
// and /api/, has the reason phrase of the status, an HTTP date,
// "X-Content-Type-Options: nosniff", and never an Access-Control-Allow-*
// field. Both have an exact Content-Length and "Connection: close".
class HttpAnswer
{
public:
    using Fields = QList<QPair<QByteArray, QByteArray>>;

    enum class Kind { Bytes, File, Pending, Silent, Dropped };
    enum class Form { Phone, Standard };

    // Fixed pages that phones receive.
    static const QString TestPage;
    static const QString NotFoundPage;

    // Phone answers. The content type of a text gets ";charset=UTF-8".
    static HttpAnswer phoneText(const QString &sContentType, const QString &sBody);
    // The same with the body already in UTF-8.
    static HttpAnswer phoneText(const QString &sContentType, const QByteArray &utf8Body);
    static HttpAnswer page(const QString &sPage);
    static HttpAnswer notFoundPage();
    // A segment that is not there (yet): 404 with an empty body and no type,
    // so that a player tries again later.
    static HttpAnswer missing();
    // The opened file's bytes as video/mp2t, exactly iSize of them; sLabel
    // names it in the log line written once it is sent.
    static HttpAnswer segment(std::shared_ptr<QFile> pFile, qint64 iSize, const QString &sLabel);
    // Standard: iLength bytes of the opened file from iOffset on (a whole
    // file, or the range a client asked for), sent as segments are.
    static HttpAnswer filePart(int iStatus, std::shared_ptr<QFile> pFile, qint64 iOffset, qint64 iLength,
                               const QByteArray &contentType, const Fields &fields, const QString &sLabel);

    // Standard answers.
    static HttpAnswer standard(int iStatus, const QByteArray &contentType, const QByteArray &body,
                               const Fields &fields = {});
    // JSON that is never stored by caches.
    static HttpAnswer json(int iStatus, const QByteArray &json);
    // {"errorMessage":"<reason>"} as JSON.
    static HttpAnswer error(int iStatus, const QString &sReason, const Fields &fields = {});

    // The connection takes the pending answer over and deletes it with
    // itself; the answer that it reports is written as any other.
    static HttpAnswer pending(PendingAnswer *pPending);
    static HttpAnswer silent();
    static HttpAnswer dropped();

    // "OK", "Not Found", ...; "Error" for a status without a phrase here.
    static QByteArray reasonPhrase(int iStatus);

    Kind kind() const { return m_kind; }
    Form form() const { return m_form; }
    int status() const { return m_iStatus; }
    // The phrase after the status on the status line.
    QByteArray phrase() const;
    // Empty for an answer without a Content-Type field.
    const QByteArray &contentType() const { return m_contentType; }
    // The fields after Content-Length, in order.
    const Fields &fields() const { return m_fields; }
    const QByteArray &body() const { return m_body; }
    // The body's length, or the file's.
    qint64 contentLength() const;

    const std::shared_ptr<QFile> &file() const { return m_pFile; }
    qint64 fileOffset() const { return m_iFileOffset; }
    const QString &fileLabel() const { return m_sFileLabel; }
    PendingAnswer *pendingAnswer() const { return m_pPending; }

private:
    explicit HttpAnswer(Kind kind, Form form = Form::Standard, int iStatus = 200);

    Kind m_kind;
    Form m_form;
    int m_iStatus;
    QByteArray m_contentType;
    Fields m_fields;
    QByteArray m_body;
    std::shared_ptr<QFile> m_pFile;
    qint64 m_iFileOffset = 0;
    qint64 m_iFileSize = 0;
    QString m_sFileLabel;
    PendingAnswer *m_pPending = nullptr;
};

#endif // HTTPANSWER_H
