/*
 * Builds the answer values that endpoints return. Each factory fixes kind, form and status through
 * the private constructor, then fills in just the members that its kind uses; the others keep
 * their defaults. The phone factories set the Server field themselves, while the standard ones all
 * pass through standard(), which adds the field they share. Whoever writes the answer looks at
 * kind() first, since it decides which of the other accessors mean anything.
 */
#include "http/httpanswer.h"

#include "http/pendinganswer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

const QString HttpAnswer::NotFoundPage = QStringLiteral("<h1>Error 404 </h1>\n");

const QString HttpAnswer::TestPage = QStringLiteral(
    "<html xmlns='http://www.w3.org/1999/xhtml'>"
    "<head><meta http-equiv='Content-Type' content='text/html; charset=UTF-8' /><title>Reelbeam</title></head>"
    "<body><h2>This is the Reelbeam</h2>"
    "<p>For more information, <a href='http://www.brindlewick.example/reelbeam/'>Click Here</a> </p></body></html>");

namespace {

const QByteArray kServerField = "QtSocket Web Server ";

} // namespace

HttpAnswer::HttpAnswer(Kind kind, Form form, int iStatus)
    : m_kind(kind)
    , m_form(form)
    , m_iStatus(iStatus)
{
}

HttpAnswer HttpAnswer::phoneText(const QString &sContentType, const QString &sBody)
{
    // Encoded here, so that the length is later counted in UTF-8 bytes, not in UTF-16 units.
    return phoneText(sContentType, sBody.toUtf8());
}

HttpAnswer HttpAnswer::phoneText(const QString &sContentType, const QByteArray &utf8Body)
{
    HttpAnswer answer(Kind::Bytes, Form::Phone);
    answer.m_contentType = sContentType.toUtf8() + ";charset=UTF-8";
    answer.m_body = utf8Body;
    answer.m_fields = {{"Server", kServerField}};
    return answer;
}

HttpAnswer HttpAnswer::page(const QString &sPage)
{
    return phoneText(QStringLiteral("text/html"), sPage);
}

HttpAnswer HttpAnswer::notFoundPage()
{
    // The status stays 200 and only the page's text says 404; missing() is the one that sends the
    // status.
    return page(NotFoundPage);
}

HttpAnswer HttpAnswer::missing()
{
    HttpAnswer answer(Kind::Bytes, Form::Phone, 404);
    answer.m_fields = {{"Server", kServerField}};
    return answer;
}

HttpAnswer HttpAnswer::segment(std::shared_ptr<QFile> pFile, qint64 iSize, const QString &sLabel)
{
    HttpAnswer answer(Kind::File, Form::Phone);
    answer.m_contentType = "video/mp2t";
    answer.m_fields = {{"Server", kServerField}};
    // The file is shared: it stays open as long as any copy of the answer holds it.
    answer.m_pFile = std::move(pFile);
    // Given by the caller and not read from the file, so the announced length does not follow a
    // file that grows afterwards.
    answer.m_iFileSize = iSize;
    answer.m_sFileLabel = sLabel;
    return answer;
}

HttpAnswer HttpAnswer::standard(int iStatus, const QByteArray &contentType, const QByteArray &body,
                                const Fields &fields)
{
    HttpAnswer answer(Kind::Bytes, Form::Standard, iStatus);
    answer.m_contentType = contentType;
    answer.m_body = body;
    // A browser takes the body for what the type says, never for script
    // or a page of its own guessing.
    answer.m_fields = fields + Fields{{"X-Content-Type-Options", "nosniff"}};
    return answer;
}

HttpAnswer HttpAnswer::json(int iStatus, const QByteArray &json)
{
    return standard(iStatus, "application/json", json, {{"Cache-Control", "no-store"}});
}

HttpAnswer HttpAnswer::error(int iStatus, const QString &sReason, const Fields &fields)
{
    // QJsonDocument escapes quotes and line breaks in the reason, so any text gives valid JSON.
    const QByteArray body
        = QJsonDocument(QJsonObject{{QStringLiteral("errorMessage"), sReason}}).toJson(QJsonDocument::Compact);
    return standard(iStatus, "application/json", body, fields + Fields{{"Cache-Control", "no-store"}});
}

HttpAnswer HttpAnswer::pending(PendingAnswer *pPending)
{
    HttpAnswer answer(Kind::Pending);
    // A bare pointer: copies of the answer share it and none deletes it, so an answer that no
    // connection takes over leaves the object behind.
    answer.m_pPending = pPending;
    return answer;
}

HttpAnswer HttpAnswer::silent()
{
    // Status 200 and the standard form are only the constructor's defaults here and are not meant
    // to be sent.
    return HttpAnswer(Kind::Silent);
}

HttpAnswer HttpAnswer::dropped()
{
    return HttpAnswer(Kind::Dropped);
}

QByteArray HttpAnswer::reasonPhrase(int iStatus)
{
    // [rfc9110] 15. Status Codes
    switch (iStatus) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return "Error";
    }
}

QByteArray HttpAnswer::phrase() const
{
    // The phones have always been told "Ok".
    if (m_form == Form::Phone && m_iStatus == 200)
        return "Ok";
    // Phone answers with another status end up here too: missing() gives "Not Found".
    return reasonPhrase(m_iStatus);
}

qint64 HttpAnswer::contentLength() const
{
    // A file answer has an empty body, so its length must come from the stored size. Pending,
    // silent and dropped answers give 0.
    return m_kind == Kind::File ? m_iFileSize : m_body.size();
}
