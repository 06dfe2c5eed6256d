#ifndef LOCALNETWORK_H
#define LOCALNETWORK_H

class QHostAddress;

// The addresses of the local network, which the server serves unless the
// allowRemote setting is on: loopback, the private IPv4 ranges, link-local,
// and IPv6 unique-local and link-local. An IPv4 address mapped into IPv6
// counts as its IPv4 address.
class LocalNetwork
{
public:
    static bool contains(const QHostAddress &address);
};

#endif // LOCALNETWORK_H
