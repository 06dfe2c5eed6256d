#ifndef WEBADDRESSES_H
#define WEBADDRESSES_H

#include <QStringList>

// The addresses a phone on the local network opens the web player at: one
// for each IPv4 address of this computer's interfaces that are up, loopback
// addresses left out, in the interfaces' order; the computer's ".local"
// name when it has none.
class WebAddresses
{
public:
    static QStringList forPort(int iPort);
};

#endif // WEBADDRESSES_H
