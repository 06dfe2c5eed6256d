#ifndef VLCENCODER_H
#define VLCENCODER_H

#include "confined/confinedprocess.h"
#include "transcode/transcodesettings.h"

#include <QString>
#include <QStringList>

// Drives one transcode of one movie: writes the movie folder's encode.sh,
// which runs VLC, and runs it with /bin/bash in the background, as a
// ConfinedProcess: in a process group of its own, so that ending the
// encoder ends VLC with it, and deleted once the shell and every process of
// its group have ended.
//
// The client chooses the stream output chain, and with it where VLC writes.
// Where the kernel offers Landlock, the shell and VLC may therefore write
// only beneath the movie folder (and to /dev/null), and may not use TCP
// (see LandlockRuleset).
class VLCEncoder : public ConfinedProcess
{
    Q_OBJECT

public:
    explicit VLCEncoder(QObject *parent = nullptr,
                        int iProcessTimeoutMs = TranscodeSettings::DefaultProcessTimeoutMs,
                        int iShutdownGraceMs = TranscodeSettings::DefaultShutdownGraceMs,
                        int iLandlockAbi = -1);

    // Writes the folder's encode.sh and returns its path; logs the reason
    // and returns an empty string when it cannot be written.
    QString writeBashScript(QString sFolder, QStringList arguments);

    // True when "vlc -l" runs, ends within iTimeoutMs and lists the HTTP
    // live streaming output module on its standard output. Logs VLC's
    // version: what "vlc -l" printed on standard error, or else the first
    // line of "vlc --version". Blocks: for the start-up check only.
    static bool hasSystemValidVLC(int iTimeoutMs = TranscodeSettings::DefaultProcessTimeoutMs);

    // The text as one shell word: in single quotes, each single quote inside
    // written as '\''. Bash hands it over unchanged, whatever it holds.
    static QString shellWord(const QString &sText);

    // ConfinedProcess::endAll for a list of encoders.
    static void endAll(const QList<VLCEncoder *> &encoders);

public Q_SLOTS:
    // Writes encode.sh into sDestDir and starts it. False, with the reason
    // logged, when the script cannot be written, the confinement cannot be
    // set up or the shell cannot be started: then nothing runs, and the
    // encoder stays until its owner deletes it.
    bool startEncoding(QString sInputFile, QString sDestDir, QString sout);

private:
    // The first line of "vlc --version", with its line end.
    static QString versionLine(int iTimeoutMs);
};

#endif // VLCENCODER_H
