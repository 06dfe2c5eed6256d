#include "api/apiresponse.h"

#include "http/httpanswer.h"

QByteArray ApiResponse::header(int iStatus, qint64 iContentLength)
{
    return HttpAnswer::header(iStatus, "application/json", iContentLength, {{"Cache-Control", "no-store"}});
}

void ApiResponse::sendJson(QTcpSocket *pSocket, const QByteArray &json, int iStatus)
{
    HttpAnswer::send(pSocket, iStatus, "application/json", json, {{"Cache-Control", "no-store"}});
}
