/*
 * Tests an address against a fixed list of subnets, once it has been reduced to the form in which
 * those subnets are written.
 */
#include "http/localnetwork.h"

#include <QHostAddress>
#include <QList>
#include <QPair>

namespace {

const QList<QPair<QHostAddress, int>> &localRanges()
{
    // Parsed at the first call and kept, so later lookups only compare.
    static const QList<QPair<QHostAddress, int>> ranges = {
        QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("::1/128")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
        QHostAddress::parseSubnet(QStringLiteral("fe80::/10")),
    };
    return ranges;
}

} // namespace

bool LocalNetwork::contains(const QHostAddress &address)
{
    QHostAddress plain = address;
    bool bMapped = false;
    const quint32 iIPv4 = address.toIPv4Address(&bMapped);
    if (bMapped)
        plain = QHostAddress(iIPv4);
    // A scope id (fe80::1%eth0) does not change the range.
    plain.setScopeId(QString());
    for (const auto &range : localRanges()) {
        if (plain.isInSubnet(range))
            return true;
    }
    return false;
}
