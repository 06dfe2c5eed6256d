#ifndef APIENDPOINT_H
#define APIENDPOINT_H

#include "http/endpoint.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The door of the JSON API (every target below "/api/"): it answers only
// requests whose Host names this computer, and passes each on by path and
// method to the endpoint that serves it.
//
// Pages of other sites must not be able to drive the API through the
// user's browser. Changes (POST, DELETE) need a JSON body type: a browser
// sends that across origins only after a CORS preflight (OPTIONS), which is
// never granted, since no answer holds an Access-Control-Allow-* header.
// Whatever a browser marks as sent by a page of another site (fetch
// metadata, Origin) is refused.
class ApiEndpoint : public Endpoint
{
public:
    // localNames: the ".local" names under which this computer is known.
    explicit ApiEndpoint(const QStringList &localNames);

    // Routes the exact path, or every path below sPath + "/" when bBelow.
    void add(const QString &sPath, bool bBelow, const QString &sMethod, Endpoint *pEndpoint);

    void respond(const HttpRequest &request, QTcpSocket *pSocket) override;

    // True for a Content-Type whose media type is application/json.
    static bool isJsonType(const QByteArray &contentType);

private:
    struct Route
    {
        QString sPath;
        bool bBelow;
        QString sMethod;
        Endpoint *pEndpoint;
    };

    QStringList m_localNames;
    QList<Route> m_routes;
};

#endif // APIENDPOINT_H
