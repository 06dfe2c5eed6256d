#ifndef VLCENCODER_H
#define VLCENCODER_H

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// Drives one transcode of one movie: writes the movie folder's encode.sh,
// which runs VLC, and runs it with /bin/bash in the background. Deletes
// itself once the child has ended.
//
// The shell runs in a process group of its own, so that ending the encoder
// ends VLC with it: a shell killed while it waits for VLC would otherwise
// leave VLC running on its own.
//
// The client chooses the stream output chain, and with it where VLC writes.
// Where the kernel offers Landlock, the shell and VLC may therefore write
// only beneath the movie folder (and to /dev/null), and may not use TCP
// (see LandlockRuleset).
class VLCEncoder : public QObject
{
    Q_OBJECT

public:
    explicit VLCEncoder(QObject *parent = nullptr);
    ~VLCEncoder() override;

    // Writes the folder's encode.sh and returns its path; logs the reason
    // and returns an empty string when it cannot be written.
    QString writeBashScripte(QString sFolder, QStringList arguments);

    // True while the shell (and VLC) run.
    bool isRunning() const;

    // The movie folder the transcode writes into (set by startEncoding).
    QString destinationFolder() const { return m_sDestDir; }

    // Ends a running transcode now, the shell's whole process group as the
    // destructor does, and logs it. The encoder then deletes itself as after
    // any end, unless its owner deletes it first. Nothing happens when no
    // transcode runs.
    void stop();

    // True when "vlc -l" runs, ends in time and lists the HTTP live
    // streaming output module on its standard output. Logs VLC's version:
    // what "vlc -l" printed on standard error, or else the first line of
    // "vlc --version".
    static bool hasSystemValidVLC();

    // The limit for every wait on a child process is 30000 ms. Tests
    // shorten it so that an overrunning child is tested in milliseconds.
    static void setProcessTimeout(int iMs);

    // The text as one shell word: in single quotes, each single quote inside
    // written as '\''. Bash hands it over unchanged, whatever it holds.
    static QString shellWord(const QString &sText);

    // Ends the transcodes of all these encoders together: every process
    // group is terminated at once, then waited for within one limit, and
    // what is left is killed.
    static void endAll(const QList<VLCEncoder *> &encoders);

Q_SIGNALS:
    // The shell has ended, by itself or because it was ended: its exit code,
    // and whether it was killed by a signal.
    void sigEncodingDone(const QString &sFolder, int iExitCode, bool bKilled);

public Q_SLOTS:
    // Writes encode.sh into sDestDir and starts it. False, with the reason
    // logged, when the script cannot be written, the confinement cannot be
    // set up or the shell cannot be started: then nothing runs, and the
    // encoder stays until its owner deletes it.
    bool startEncoding(QString sInputFile, QString sDestDir, QString sout);
    void slotEncodingDone();

private:
    void endProcessGroup();
    // The first line of "vlc --version", with its line end.
    static QString versionLine();

    QProcess *m_pProcess;
    QString m_sDestDir;
    static int m_iProcessTimeout;
};

#endif // VLCENCODER_H
