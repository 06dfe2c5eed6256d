#ifndef BROWSERRUN_H
#define BROWSERRUN_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// A node script of the tests that drives Debian's Chromium through
// puppeteer-core (tests/support/chromium.mjs). The script takes the folder
// for the browser's profile as its first argument and prints one JSON line
// with what it saw as its last line.
class BrowserRun
{
public:
    struct Result
    {
        QJsonObject json;  // the last line of the output
        QByteArray output; // everything the script printed
        QString failure;   // why it did not run to its end, empty when it did
    };

    // What is missing to run the browser tests: Debian's Chromium, node, and
    // the npm modules that scripts/install-deps.sh installs with "npm ci".
    // Empty when nothing is.
    static QString missingParts();

    // Runs "node SCRIPT PROFILE ARGUMENTS..." in the source folder, SCRIPT
    // relative to it and PROFILE a fresh temporary folder, within the bound.
    // It runs the event loop while it waits, so a server in the same thread
    // keeps answering. A failure is the script's error output when it did not
    // exit with 0, or the "failure" member of its JSON line.
    static Result run(const QString &sScript, const QStringList &arguments, int iTimeoutMs);
};

#endif // BROWSERRUN_H
