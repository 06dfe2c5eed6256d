/*
 * Accepts or refuses a Host value by its text alone, without a DNS lookup. The value is narrowed
 * step by step: a bracketed literal is settled first, then the port and one trailing dot are cut
 * off, and what remains must be an IPv4 address, "localhost" or a local name. The looser check for
 * phones runs the strict one first and only adds to it.
 */
#include "http/hostcheck.h"

#include <QHostAddress>
#include <QRegularExpression>

bool HostCheck::isAllowed(const QByteArray &host, const QStringList &localNames)
{
    if (host.isEmpty() || host.size() > 255)
        return false;
    QString sHost = QString::fromLatin1(host);
    // [rfc3986] 3.2.2: an IPv6 literal is in brackets; a port follows the
    // last colon outside them.
    if (sHost.startsWith(QLatin1Char('['))) {
        const qsizetype iClose = sHost.indexOf(QLatin1Char(']'));
        if (iClose < 0)
            return false;
        const QString sRest = sHost.mid(iClose + 1);
        if (!sRest.isEmpty() && !sRest.startsWith(QLatin1Char(':')))
            return false;
        QHostAddress address;
        // For "[::1]:8080" iClose is 4, so the three characters "::1" are parsed.
        return address.setAddress(sHost.mid(1, iClose - 1)) && address.protocol() == QAbstractSocket::IPv6Protocol;
    }
    const qsizetype iColon = sHost.lastIndexOf(QLatin1Char(':'));
    if (iColon >= 0) {
        bool bNumber = false;
        const QString sPort = sHost.mid(iColon + 1);
        sPort.toUShort(&bNumber);
        // toUShort() refuses "70000" as too large but takes a sign, so "+80" is stopped by the
        // test of the first character.
        if (!bNumber || sPort.isEmpty() || !sPort.front().isDigit())
            return false;
        sHost.truncate(iColon);
    }
    if (sHost.endsWith(QLatin1Char('.')))
        sHost.chop(1);
    if (sHost.isEmpty())
        return false;

    // Only the dotted-quad form: "0x7f.1" or "2130706433" are names here.
    static const QRegularExpression dottedQuad(QStringLiteral("\\A[0-9]{1,3}(\\.[0-9]{1,3}){3}\\z"));
    QHostAddress address;
    if (dottedQuad.match(sHost).hasMatch() && address.setAddress(sHost))
        return true;
    if (sHost.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    for (const QString &sName : localNames) {
        if (!sName.isEmpty() && sHost.compare(sName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool HostCheck::isAllowedForPhones(const QByteArray &host, const QStringList &localNames)
{
    if (isAllowed(host, localNames))
        return true;
    // One label, with or without a port: letters, digits, "-" and "_".
    static const QRegularExpression singleLabel(QStringLiteral("\\A[A-Za-z0-9_-]{1,63}(:[0-9]{1,5})?\\z"));
    // A dot never matches, so "box:8080" passes here and "box.example" does not.
    return singleLabel.match(QString::fromLatin1(host)).hasMatch();
}
