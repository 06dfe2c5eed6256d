/*
 * Gives the application its identity, brings the stored settings into a complete state and prints
 * the web player's address on a terminal. The three functions share no variables; they meet in the
 * QSettings store, which a default-constructed QSettings locates by the organisation and
 * application names. So setApplicationIdentity() has to come first, and parseArgs() before
 * showWebPlayerCode(), which reads the port without a default.
 */
#include "app/startup.h"

#include "core/logger.h"
#include "service/startuptimes.h"
#include "service/webaddresses.h"
#include "ui/qrcode.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostInfo>
#include <QSettings>

#include <cstdio>

#include <unistd.h>

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brindlewick"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("brindlewick.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Reelbeam"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.3_beta"));
}

void parseArgs(QStringList arguments)
{
    Q_UNUSED(arguments);
    StartupTimes::mark(QStringLiteral("application made"));
    QSettings settings;

    // Every value is written back, so after the first start all three keys
    // are stored.
    const QString sHostName = settings.value(SettingsKey::HostName, QHostInfo::localHostName()).toString();
    settings.setValue(SettingsKey::HostName, sHostName);
    Logger::info(QStringLiteral("SETTINGS host name: %1").arg(sHostName));

    const QString sPort = settings.value(SettingsKey::Port, QString::fromLatin1(DefaultPort)).toString();
    settings.setValue(SettingsKey::Port, sPort);
    Logger::info(QStringLiteral("SETTINGS host port: %1").arg(sPort));

    // Movies are made and deleted only below an absolute root folder; an
    // empty or relative one would name folders anywhere.
    QString sRoot = settings.value(SettingsKey::Root, defaultRootFolder()).toString();
    // A stored "movies" fails this test and is replaced by the default root, which is then written
    // back over it.
    if (!QDir::isAbsolutePath(sRoot)) {
        Logger::error(QStringLiteral("SETTINGS root \"%1\" is not an absolute path, using %2").arg(sRoot, defaultRootFolder()));
        sRoot = defaultRootFolder();
    }
    settings.setValue(SettingsKey::Root, sRoot);
    Logger::info(QStringLiteral("SETTINGS root: %1").arg(sRoot));

    // Only read, unlike the three keys above: a missing key counts as false and stays missing.
    if (settings.value(SettingsKey::AllowRemote, false).toBool())
        Logger::info(QStringLiteral("SETTINGS allowRemote: serving clients outside the local network"));

    Logger::info(QStringLiteral("SETTINGS settings file %1").arg(settings.fileName()));
    if (!settings.isWritable())
        Logger::error(QStringLiteral("SETTINGS could not write file"));
    // Writes the new values out now instead of leaving that to the event loop or the destructor.
    settings.sync();
    StartupTimes::mark(QStringLiteral("settings read"));
}

void showWebPlayerCode()
{
    if (!::isatty(STDERR_FILENO))
        return;
    // toInt() gives 0 for a missing or non-numeric port, and constFirst() needs a list with at
    // least one address.
    const QString sAddress = WebAddresses::forPort(QSettings().value(SettingsKey::Port).toInt()).constFirst();
    const QString sText = QStringLiteral("\nOpen %1 on a phone on this network, or scan:\n").arg(sAddress)
        + QrCode::terminalText(sAddress) + QLatin1Char('\n');
    const QByteArray bytes = sText.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
