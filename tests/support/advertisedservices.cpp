#include "advertisedservices.h"

#include "service/zeroconf.h"

#include <QProcess>
#include <QSet>

QStringList AdvertisedServices::names()
{
    QProcess browse;
    // -p: one line per event, fields separated by ";"; -t: what is known now.
    browse.start(QStringLiteral("avahi-browse"), {QStringLiteral("-pt"), Zeroconf::ServiceType});
    if (!browse.waitForFinished(15000) || browse.exitCode() != 0)
        return {};
    QSet<QString> names;
    const QList<QByteArray> lines = browse.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        // "+;lo;IPv4;NAME;TYPE;local", the name with avahi's escapes.
        const QList<QByteArray> fields = line.split(';');
        if (fields.size() >= 6 && fields.at(0) == "+")
            names.insert(QString::fromUtf8(fields.at(3)));
    }
    QStringList sorted(names.cbegin(), names.cend());
    sorted.sort();
    return sorted;
}
