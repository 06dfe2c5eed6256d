#ifndef ADVERTISEDSERVICES_H
#define ADVERTISEDSERVICES_H

#include <QStringList>

// The names under which services of the program's type are advertised on
// the network now, as avahi-browse sees them (once each, whatever the
// interfaces and protocols they are seen on).
class AdvertisedServices
{
public:
    // Sorted; empty when avahi-browse could not run.
    static QStringList names();
};

#endif // ADVERTISEDSERVICES_H
