#ifndef ENDPOINT_H
#define ENDPOINT_H

class HttpRequest;
class QTcpSocket;

// What answers one kind of request. The endpoint writes its whole answer to
// the connection and closes it, or hands the connection to an object that
// does so later (a segment sender).
class Endpoint
{
public:
    virtual ~Endpoint();
    virtual void respond(const HttpRequest &request, QTcpSocket *pSocket) = 0;
};

#endif // ENDPOINT_H
