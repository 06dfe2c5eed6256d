#ifndef SEGMENTENDPOINT_H
#define SEGMENTENDPOINT_H

#include "http/endpoint.h"

#include <QString>

// Answers "...ts": the file at the root folder followed by the decoded
// target, streamed by a segment sender. Only a regular file that lies
// below the root once every link is resolved is served; anything else gets
// no byte and the connection is closed.
class SegmentEndpoint : public Endpoint
{
public:
    explicit SegmentEndpoint(const QString &sRootFolder);
    void respond(const HttpRequest &request, QTcpSocket *pSocket) override;

private:
    QString m_sRootFolder;
};

#endif // SEGMENTENDPOINT_H
