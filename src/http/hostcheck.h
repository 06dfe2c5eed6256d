#ifndef HOSTCHECK_H
#define HOSTCHECK_H

#include <QByteArray>
#include <QStringList>

// The Host header of a request to the JSON API. A page of another site that
// has pointed its own DNS name at this computer (DNS rebinding) sends that
// name; only names that can mean this computer on the local network are
// answered: an IP literal, "localhost", and this computer's ".local" names.
class HostCheck
{
public:
    // sHost as sent, with or without ":port". localNames are compared
    // without regard to case; a trailing dot is ignored.
    static bool isAllowed(const QByteArray &host, const QStringList &localNames);

    // The Host of a request to the phone routes: what isAllowed() takes,
    // and also a name of one label (the computer's bare name, which a phone
    // may send), since no outside DNS can point such a name at this
    // computer. A request without a Host (the line alone) is not checked.
    static bool isAllowedForPhones(const QByteArray &host, const QStringList &localNames);
};

#endif // HOSTCHECK_H
