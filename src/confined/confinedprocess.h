#ifndef CONFINEDPROCESS_H
#define CONFINEDPROCESS_H

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

// One program run for a transcode, writing into a movie folder: its
// standard output and error go to the folder's two logs, it runs in a
// process group of its own, and where the kernel offers Landlock it may
// write only beneath the folder (and to /dev/null) and may not use TCP (see
// LandlockRuleset). Deletes itself once the program and every process of its
// group have ended.
//
// Ending it ends the whole group: a shell killed while it waits for its
// child would otherwise leave the child running on its own, and what is
// left of the group when the program ends is ended too. Stopping never
// blocks the event loop: the run learns of the program's end from QProcess,
// and of the group's from a short timer that asks the kernel whether any
// process of the group is left.
class ConfinedProcess : public QObject
{
    Q_OBJECT

public:
    // The limit for every wait on a child process, and how long a stopped
    // run has to end after SIGTERM before its processes are killed.
    static constexpr int DefaultProcessTimeoutMs = 30000;
    // How long the runs still going when the service stops have to end
    // after SIGTERM before they are killed.
    static constexpr int DefaultShutdownGraceMs = 2000;

    // iProcessTimeoutMs: how long a stopped run has to end after the stop
    // signal before its processes are killed, and the limit for starting
    // the program. iShutdownGraceMs: the same for the runs that endAll() (and
    // the destructor) end. iLandlockAbi: the Landlock ABI the run is confined
    // with (-1: what the kernel offers; 0: unconfined).
    explicit ConfinedProcess(QObject *parent = nullptr,
                             int iProcessTimeoutMs = DefaultProcessTimeoutMs,
                             int iShutdownGraceMs = DefaultShutdownGraceMs,
                             int iLandlockAbi = -1);
    ~ConfinedProcess() override;

    // True while the program runs.
    bool isRunning() const;
    // True once the program and every other process of its group have gone,
    // and sigEnded has been sent. False before the run started.
    bool hasEnded() const { return m_bEnded; }

    // The movie folder the run writes into.
    QString destinationFolder() const { return m_sDestDir; }

    // Ends a running program and returns at once: its whole process group
    // gets the stop signal (SIGTERM unless setStopSignal() said otherwise),
    // and whatever of it still runs after the process timeout gets SIGKILL.
    // sigEncodingDone follows when the program has ended, sigEnded when the
    // whole group has; then the run deletes itself, unless its owner deletes
    // it first. Nothing happens when nothing runs or it is being stopped
    // already.
    void stop();

    // For the service's end, when the event loop may be gone already: ends
    // all these runs together and blocks until they have. Every process group
    // gets its stop signal at once, one grace (the longest of theirs) serves
    // them all, then what is left gets SIGKILL, waited for within a further
    // bound. Each run has ended afterwards (sigEnded).
    static void endAll(const QList<ConfinedProcess *> &runs);

Q_SIGNALS:
    // The program has ended, by itself or because it was ended: its exit
    // code, and whether it was killed by a signal.
    void sigEncodingDone(const QString &sFolder, int iExitCode, bool bKilled);
    // No process of the run is left: neither the program nor anything of its
    // process group.
    void sigEnded(const QString &sFolder);

protected:
    // Starts the program with its arguments (no shell in between) confined
    // to sFolder, its output appended to the folder's logs. False, with the
    // reason logged, when the confinement cannot be set up or the program
    // cannot be started: then nothing runs, and the run stays until its
    // owner deletes it.
    bool startConfined(const QString &sFolder, const QString &sProgram, const QStringList &arguments);
    // The movie folder, known before the run starts (startConfined sets it
    // as well).
    void setDestinationFolder(const QString &sFolder) { m_sDestDir = sFolder; }
    // The signal that stop() and endAll() send first. A program that leaves
    // nothing half done when killed (each of its files appears whole or not
    // at all) is given SIGKILL at once.
    void setStopSignal(int iSignal) { m_iStopSignal = iSignal; }

private:
    void slotProgramDone();
    // The stop signal to the group, and SIGKILL once the process timeout has
    // passed.
    void terminateGroup();
    void slotKillTimeout();
    void slotGroupPoll();
    // True once no process of the group is left (zombies aside, which the
    // system reaps).
    bool groupGone() const;
    // Records the end and sends sigEnded, once; bDelete: the run then
    // deletes itself.
    void markEnded(bool bDelete);

    QProcess *m_pProcess;
    QString m_sDestDir;
    int m_iProcessTimeoutMs;
    int m_iShutdownGraceMs;
    int m_iLandlockAbi;
    int m_iStopSignal;
    // The program's pid, which leads the group; 0 until it has started.
    qint64 m_iGroup;
    // Runs from the stop signal to SIGKILL, then bounds the wait after SIGKILL.
    QTimer *m_pKillTimer;
    // Looks whether the group is empty, once the program has ended.
    QTimer *m_pGroupTimer;
    bool m_bTerminated;
    bool m_bKilled;
    bool m_bEnded;
};

#endif // CONFINEDPROCESS_H
