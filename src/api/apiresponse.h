#ifndef APIRESPONSE_H
#define APIRESPONSE_H

#include <QByteArray>

class QTcpSocket;

// The answers of the /api/ routes: strict JSON with a status code, an
// exact Content-Length, and "Connection: close", since the server closes
// after every answer.
class ApiResponse
{
public:
    static void sendJson(QTcpSocket *pSocket, const QByteArray &json, int iStatus = 200);
};

#endif // APIRESPONSE_H
