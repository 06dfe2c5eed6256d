#ifndef LANDLOCKRULESET_H
#define LANDLOCKRULESET_H

#include <QString>
#include <QStringList>

// The kernel's Landlock confinement for a transcode. The client picks the
// stream output chain, so VLC writes wherever the chain tells it to; under
// this ruleset the shell and VLC still read and execute everywhere, but
// write only beneath the given paths, and (Landlock ABI 4 and newer) neither
// bind nor connect TCP sockets.
//
// The ruleset is built in the parent. The child applies it between fork
// and exec with restrictSelf(), which makes nothing but system calls. The
// descriptor is close-on-exec, so neither the shell nor VLC inherits it,
// and it is closed with the object.
//
// Where the kernel has no Landlock (too old, or disabled), or the ABI handed
// in is 0, the ruleset is unavailable and transcodes run unconfined; that is
// logged once per process.
class LandlockRuleset
{
public:
    enum class State { Ready, Unavailable, Failed };

    // Allows writes beneath each folder and to each file of writable, with
    // the rights of Landlock ABI iAbi: a negative value takes what the
    // kernel offers, 0 builds no ruleset, as on a kernel without Landlock.
    explicit LandlockRuleset(const QStringList &writable, int iAbi = -1);
    ~LandlockRuleset();

    LandlockRuleset(const LandlockRuleset &) = delete;
    LandlockRuleset &operator=(const LandlockRuleset &) = delete;

    State state() const { return m_state; }
    // Why the ruleset could not be built (state Failed).
    QString errorString() const { return m_sError; }
    // The ruleset's descriptor, -1 unless the state is Ready.
    int fd() const { return m_state == State::Ready ? m_iFd : -1; }

    // Restricts the calling process, and everything it executes, to the
    // ruleset behind iFd. Async-signal-safe, for use between fork and exec.
    static bool restrictSelf(int iFd);

    // The Landlock ABI version the kernel offers; 0 where it has none.
    static int abiVersion();

private:
    bool addPath(const QString &sPath, quint64 iDirectoryAccess, quint64 iFileAccess);

    State m_state;
    QString m_sError;
    int m_iFd;
};

#endif // LANDLOCKRULESET_H
