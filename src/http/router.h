#ifndef ROUTER_H
#define ROUTER_H

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Endpoint;
class HttpRequest;
class QTcpSocket;

// An ordered table from kinds of targets to endpoints: the first route
// whose rule matches the raw target answers; the fallback answers the rest.
class Router
{
public:
    using Rule = std::function<bool(const QString &sTarget)>;

    // The target is one of these texts exactly.
    static Rule exactly(const QStringList &targets);
    // The target holds this text anywhere.
    static Rule containing(const QString &sText);
    // The target begins with this text.
    static Rule startingWith(const QString &sText);

    // Appends a route. The debug line, when not empty, is logged as the
    // request is handed over.
    void add(const Rule &rule, const QString &sDebugLine, Endpoint *pEndpoint);
    void setFallback(Endpoint *pEndpoint);

    void dispatch(const HttpRequest &request, QTcpSocket *pSocket) const;

private:
    struct Route
    {
        Rule rule;
        QString sDebugLine;
        Endpoint *pEndpoint;
    };
    QList<Route> m_routes;
    Endpoint *m_pFallback = nullptr;
};

#endif // ROUTER_H
