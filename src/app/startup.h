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

#endif // STARTUP_H
