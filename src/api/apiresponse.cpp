/*
 * Sends JSON marked "no-store", so that caches keep no outdated answer.
 */
#include "api/apiresponse.h"

#include "http/httpanswer.h"

void ApiResponse::sendJson(QTcpSocket *pSocket, const QByteArray &json, int iStatus)
{
    HttpAnswer::send(pSocket, iStatus, "application/json", json, {{"Cache-Control", "no-store"}});
}
