#ifndef HTTPERROR_H
#define HTTPERROR_H

#include "http/httpanswer.h"

#include <QString>

// The refusals of the transport and of the route table's door, before any
// endpoint sees the request, each with its status and its errorMessage in
// one table (httperror.cpp). The API's own refusals are ApiError's
// (src/api).
class HttpError
{
public:
    enum class Code {
        // The connection's reading of the head: a head longer than its
        // limit, one that is no request head, a body without its length, a
        // body longer than its limit.
        HeadTooLarge,
        MalformedHead,
        LengthRequired,
        BodyTooLarge,
        // A Host that could come from DNS rebinding, or none for the API.
        HostNotAllowed,
        // A browser's request made by a page of another site
        // (FetchMetadata).
        FromOtherSite,
        // An /api/ path whose escapes do not give UTF-8.
        PathNotUtf8,
        // A change whose body is not declared as JSON.
        NotJsonBody,
        NoSuchResource,
        // The path is a route's, the method is not: with an Allow field.
        MethodNotAllowed,
    };

    static int status(Code code);
    static QString message(Code code);
    static HttpAnswer answer(Code code, const HttpAnswer::Fields &fields = {});
};

#endif // HTTPERROR_H
