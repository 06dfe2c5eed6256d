#ifndef ENDPOINT_H
#define ENDPOINT_H

class HttpAnswer;
class HttpRequest;

// The handler of one kind of request: it takes the parsed request and
// gives back its answer (HttpAnswer), which may be one that comes later
// (PendingAnswer). It never sees the connection: the connection writes the
// answer and ends, so an endpoint can be tested with a request alone.
class Endpoint
{
public:
    virtual ~Endpoint();
    virtual HttpAnswer answer(const HttpRequest &request) = 0;
};

#endif // ENDPOINT_H
