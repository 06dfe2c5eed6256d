#ifndef STARTUP_H
#define STARTUP_H

#include "core/settings.h"

#include <QString>
#include <QStringList>

// Sets organisation name, domain, application name and version, in that
// order. Must run before the first settings store is opened.
void setApplicationIdentity();

// Reads each setting with its default, writes it back and logs it.
void parseArgs(QStringList arguments);

// On a terminal (the console's standard error), the web player's first
// address as a QR code for a phone's camera, under the log's lines.
void showWebPlayerCode();

#endif // STARTUP_H
