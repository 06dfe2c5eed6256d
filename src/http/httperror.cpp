/*
 * Turns a refusal code into its HTTP status, its message or a finished error answer. The code's
 * numeric value is the index into one table, so a lookup needs no search, and a check at compile
 * time keeps the table in step with the codes.
 */
#include "http/httperror.h"

#include <iterator>

namespace {

struct HttpErrorRow
{
    HttpError::Code code;
    int iStatus;
    const char *pMessage;
};

// In the order of the codes.
constexpr HttpErrorRow kHttpErrorRows[] = {
    {HttpError::Code::HeadTooLarge, 431, "Request head too large"},
    {HttpError::Code::MalformedHead, 400, "Malformed request head"},
    {HttpError::Code::LengthRequired, 411, "A body needs a Content-Length"},
    {HttpError::Code::BodyTooLarge, 413, "Body too large"},
    {HttpError::Code::HostNotAllowed, 403, "Host not allowed"},
    {HttpError::Code::FromOtherSite, 403, "Not allowed from another site"},
    {HttpError::Code::PathNotUtf8, 400, "Path is not UTF-8"},
    {HttpError::Code::NotJsonBody, 415, "Content-Type must be application/json"},
    {HttpError::Code::NoSuchResource, 404, "No such resource"},
    {HttpError::Code::MethodNotAllowed, 405, "Method not allowed"},
};

constexpr bool httpErrorRowsInOrder()
{
    for (std::size_t i = 0; i < std::size(kHttpErrorRows); ++i) {
        if (std::size_t(kHttpErrorRows[i].code) != i)
            return false;
    }
    // Catches rows missing at the end, which the loop cannot see: MethodNotAllowed is 9, so ten
    // rows are needed. A code added after it must take its place here.
    return std::size(kHttpErrorRows) == std::size_t(HttpError::Code::MethodNotAllowed) + 1;
}
static_assert(httpErrorRowsInOrder(), "one row for each code, in the order of the codes");

const HttpErrorRow &httpErrorRow(HttpError::Code code)
{
    // The index is not checked, so the code must be one that the enum declares.
    return kHttpErrorRows[std::size_t(code)];
}

} // namespace

int HttpError::status(Code code)
{
    return httpErrorRow(code).iStatus;
}

QString HttpError::message(Code code)
{
    return QString::fromLatin1(httpErrorRow(code).pMessage);
}

HttpAnswer HttpError::answer(Code code, const HttpAnswer::Fields &fields)
{
    return HttpAnswer::error(status(code), message(code), fields);
}
