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
class VLCEncoder : public QObject
{
    Q_OBJECT

public:
    explicit VLCEncoder(QObject *parent = nullptr);
    ~VLCEncoder() override;

    QString writeBashScripte(QString sFolder, QStringList arguments);

    // True when "vlc -l" runs, ends in time and lists the HTTP live
    // streaming output module on its standard output.
    static bool hasSystemValidVLC();

    // The limit for every wait on a child process is 30000 ms. Tests
    // shorten it so that an overrunning child is tested in milliseconds.
    static void setProcessTimeout(int iMs);

    // The text as one shell word: in single quotes, each single quote inside
    // written as '\''. Bash hands it over unchanged, whatever it holds.
    static QString shellWord(const QString &sText);

public Q_SLOTS:
    void startEncoding(QString sInputFile, QString sDestDir, QString sout);
    void slotEncodingDone();

private:
    void endProcessGroup();

    QProcess *m_pProcess;
    static int m_iProcessTimeout;
};

#endif // VLCENCODER_H
