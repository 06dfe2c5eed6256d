/*
 * Gives the stored page as the answer and ignores the request.
 */
#include "http/pageendpoint.h"

#include "http/httpanswer.h"

PageEndpoint::PageEndpoint(const QString &sPage)
    : m_sPage(sPage)
{
}

HttpAnswer PageEndpoint::answer(const HttpRequest &request)
{
    Q_UNUSED(request);
    return HttpAnswer::page(m_sPage);
}
