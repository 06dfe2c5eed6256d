#ifndef HTTPSETTINGS_H
#define HTTPSETTINGS_H

#include "core/clock.h"

#include <QStringList>

// What the HTTP server and its connections depend on, handed to the server
// when it starts: its limits and timeouts, and whom it serves.
struct HttpSettings
{
    // Connections open at once, in all and from one peer address, so that
    // descriptors remain for files, the log and the encoders.
    int iMaxConnections = 512;
    int iMaxPerPeer = 64;
    // A connection that sends no byte for this long before its request is
    // complete is dropped.
    int iIdleTimeoutMs = 60000;
    // A client that takes no byte of its answer for this long is dropped.
    int iStallTimeoutMs = 60000;
    // The time the idle and stall timeouts are measured on; it outlives the
    // server.
    const Clock *pClock = Clock::system();
    // How often those timeouts are looked at: one is noticed at most this
    // long after it has passed on the clock.
    int iTimeoutCheckMs = 1000;
    // After the whole answer is delivered, how long the client's close is
    // waited for.
    int iLingerMs = 2000;
    // Dropped connections are reset (SO_LINGER 0), unless a measurement
    // turns it off.
    bool bResetOnDrop = true;
    // Files go from the kernel's cache to the connection (sendfile); off,
    // they are copied through the program (for tests of that way).
    bool bZeroCopy = true;
    // Serve peers outside the local network too.
    bool bAllowRemote = false;
    // The ".local" names of this computer, which a Host may name.
    QStringList localNames;

    // allowRemote and the local names from the settings file; the limits
    // keep their defaults.
    static HttpSettings fromSettings();
};

#endif // HTTPSETTINGS_H
