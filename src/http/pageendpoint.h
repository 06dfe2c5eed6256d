#ifndef PAGEENDPOINT_H
#define PAGEENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QString>

// Answers with one fixed HTML page, whatever was asked.
class PageEndpoint : public Endpoint
{
public:
    explicit PageEndpoint(const QString &sPage);
    HttpAnswer answer(const HttpRequest &request) override;

private:
    QString m_sPage;
};

#endif // PAGEENDPOINT_H
