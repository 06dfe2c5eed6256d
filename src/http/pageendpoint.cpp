#include "http/pageendpoint.h"

#include "http/response.h"

PageEndpoint::PageEndpoint(const QString &sPage)
    : m_sPage(sPage)
{
}

void PageEndpoint::respond(const HttpRequest &request, QTcpSocket *pSocket)
{
    Q_UNUSED(request);
    Response::sendPage(pSocket, m_sPage);
}
