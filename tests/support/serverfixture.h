#ifndef SERVERFIXTURE_H
#define SERVERFIXTURE_H

#include "service/serversettings.h"

#include <QString>
#include <QTemporaryDir>

class MediaServer;

// A started HTTP server on a free port with a temporary root folder. The
// settings hold port "0" (the system picks the port) and that root folder.
class ServerFixture
{
public:
    ServerFixture();
    ~ServerFixture();

    quint16 port() const;
    QString root() const { return m_root.path(); }

    // Stops and starts the service again on the same server object, with
    // the settings file's settings or with the given ones (start from
    // settings() to change a few).
    void restart();
    void restart(const ServerSettings &settings);
    ServerSettings settings() const;

    MediaServer *server;

private:
    void waitForCatalogue();

    QTemporaryDir m_root;
};

#endif // SERVERFIXTURE_H
