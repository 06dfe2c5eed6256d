#ifndef WEBENDPOINT_H
#define WEBENDPOINT_H

#include "http/endpoint.h"
#include "http/httpanswer.h"

#include <QByteArray>
#include <QString>

// GET /web/...: the web player's pages, scripts and styles, and hls.js,
// compiled into the program under ":/web/". "/web" and "/web/" give the
// player's page; a name that is not among the resources gives 404.
class WebEndpoint : public Endpoint
{
public:
    static inline const QString Prefix = QStringLiteral("/web");

    HttpAnswer answer(const HttpRequest &request) override;

    // The resource path for a request path, or a null string when the
    // request names nothing that is served.
    static QString resourceFor(const QString &sPath);
    static QByteArray contentType(const QString &sResource);
};

#endif // WEBENDPOINT_H
