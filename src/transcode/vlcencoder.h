#ifndef VLCENCODER_H
#define VLCENCODER_H

#include "transcode/transcodesettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

// Drives one transcode of one movie: writes the movie folder's encode.sh,
// which runs VLC, and runs it with /bin/bash in the background. Deletes
// itself once the shell and every process of its group have ended.
//
// The shell runs in a process group of its own, so that ending the encoder
// ends VLC with it: a shell killed while it waits for VLC would otherwise
// leave VLC running on its own. What is left of the group when the shell
// ends is ended too. Stopping never blocks the event loop: the encoder
// learns of the shell's end from QProcess, and of the group's from a short
// timer that asks the kernel whether any process of the group is left.
//
// The client chooses the stream output chain, and with it where VLC writes.
// Where the kernel offers Landlock, the shell and VLC may therefore write
// only beneath the movie folder (and to /dev/null), and may not use TCP
// (see LandlockRuleset).
class VLCEncoder : public QObject
{
    Q_OBJECT

public:
    // iProcessTimeoutMs: how long a stopped transcode has to end after
    // SIGTERM before its processes are killed, and the limit for starting the
    // shell. iShutdownGraceMs: the same for the transcodes that endAll() (and
    // the destructor) end. iLandlockAbi: the Landlock ABI the transcode is
    // confined with (see TranscodeSettings::iLandlockAbi).
    explicit VLCEncoder(QObject *parent = nullptr,
                        int iProcessTimeoutMs = TranscodeSettings::DefaultProcessTimeoutMs,
                        int iShutdownGraceMs = TranscodeSettings::DefaultShutdownGraceMs,
                        int iLandlockAbi = -1);
    ~VLCEncoder() override;

    // Writes the folder's encode.sh and returns its path; logs the reason
    // and returns an empty string when it cannot be written.
    QString writeBashScripte(QString sFolder, QStringList arguments);

    // True while the shell runs.
    bool isRunning() const;
    // True once the shell and every other process of its group have gone,
    // and sigEnded has been sent. False before the transcode started.
    bool hasEnded() const { return m_bEnded; }

    // The movie folder the transcode writes into (set by startEncoding).
    QString destinationFolder() const { return m_sDestDir; }

    // Ends a running transcode and returns at once: the shell's whole
    // process group gets SIGTERM, and whatever of it still runs after the
    // process timeout gets SIGKILL. sigEncodingDone follows when the shell
    // has ended, sigEnded when the whole group has; then the encoder deletes
    // itself, unless its owner deletes it first. Nothing happens when no
    // transcode runs or it is being stopped already.
    void stop();

    // True when "vlc -l" runs, ends within iTimeoutMs and lists the HTTP
    // live streaming output module on its standard output. Logs VLC's
    // version: what "vlc -l" printed on standard error, or else the first
    // line of "vlc --version". Blocks: for the start-up check only.
    static bool hasSystemValidVLC(int iTimeoutMs = TranscodeSettings::DefaultProcessTimeoutMs);

    // The text as one shell word: in single quotes, each single quote inside
    // written as '\''. Bash hands it over unchanged, whatever it holds.
    static QString shellWord(const QString &sText);

    // For the service's end, when the event loop may be gone already: ends
    // the transcodes of all these encoders together and blocks until they
    // have. Every process group gets SIGTERM at once, one grace (the longest
    // of theirs) serves them all, then what is left gets SIGKILL, waited for
    // within a further bound. Each encoder has ended afterwards (sigEnded).
    static void endAll(const QList<VLCEncoder *> &encoders);

Q_SIGNALS:
    // The shell has ended, by itself or because it was ended: its exit code,
    // and whether it was killed by a signal.
    void sigEncodingDone(const QString &sFolder, int iExitCode, bool bKilled);
    // No process of the transcode runs any more: neither the shell nor
    // anything left of its process group (VLC).
    void sigEnded(const QString &sFolder);

public Q_SLOTS:
    // Writes encode.sh into sDestDir and starts it. False, with the reason
    // logged, when the script cannot be written, the confinement cannot be
    // set up or the shell cannot be started: then nothing runs, and the
    // encoder stays until its owner deletes it.
    bool startEncoding(QString sInputFile, QString sDestDir, QString sout);
    void slotEncodingDone();

private:
    // SIGTERM to the group, and SIGKILL once the process timeout has passed.
    void terminateGroup();
    void slotKillTimeout();
    void slotGroupPoll();
    // True once no process of the group is left (zombies aside, which the
    // system reaps).
    bool groupGone() const;
    // Records the end and sends sigEnded, once; bDelete: the encoder then
    // deletes itself.
    void markEnded(bool bDelete);
    // The first line of "vlc --version", with its line end.
    static QString versionLine(int iTimeoutMs);

    QProcess *m_pProcess;
    QString m_sDestDir;
    int m_iProcessTimeoutMs;
    int m_iShutdownGraceMs;
    int m_iLandlockAbi;
    // The shell's pid, which leads the group; 0 until it has started.
    qint64 m_iGroup;
    // Runs from SIGTERM to SIGKILL, then bounds the wait after SIGKILL.
    QTimer *m_pKillTimer;
    // Looks whether the group is empty, once the shell has ended.
    QTimer *m_pGroupTimer;
    bool m_bTerminated;
    bool m_bKilled;
    bool m_bEnded;
};

#endif // VLCENCODER_H
