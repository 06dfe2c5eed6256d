/*
 * Lists the web player's address for each IPv4 address, loopback aside, of the interfaces that are
 * up and running. With none, it gives the host name with ".local" instead, so the list is never
 * empty.
 */
#include "service/webaddresses.h"

#include <QHostInfo>
#include <QNetworkInterface>

QStringList WebAddresses::forPort(int iPort)
{
    const QString sForm = QStringLiteral("http://%1:%2/web/");
    QStringList addresses;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            // An IPv6 address would need square brackets in a URL, which sForm does not have.
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                addresses << sForm.arg(address.toString()).arg(iPort);
        }
    }
    if (addresses.isEmpty())
        addresses << sForm.arg(QHostInfo::localHostName() + QStringLiteral(".local")).arg(iPort);
    return addresses;
}
