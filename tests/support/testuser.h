#ifndef TESTUSER_H
#define TESTUSER_H

#include <QString>

class QProcess;

// VLC refuses to run as root. When the tests run as root, programs that run
// VLC are started as the unprivileged account that the test command creates
// (named by REELBEAM_TEST_USER). Run by an ordinary user, nothing changes.
class TestUser
{
public:
    static bool isRoot();
    // The account's name, empty when none is configured.
    static QString name();
    // True when programs can be run unprivileged: not root, or the account exists.
    static bool available();

    // Makes the process drop to the account before it executes.
    static void applyTo(QProcess &process);
    // Hands a file or folder (recursively) over to the account.
    static bool giveTo(const QString &sPath);
    // Copies an executable into a folder the account can reach and returns
    // the copy's path (the build folder may lie where it cannot look).
    static QString reachableCopy(const QString &sExecutable, const QString &sFolder);
};

#endif // TESTUSER_H
