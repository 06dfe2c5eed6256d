#ifndef VLCENCODER_H
#define VLCENCODER_H

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// Drives one transcode of one movie: writes the movie folder's encode.sh,
// which runs VLC, and runs it with /bin/bash in the background. Deletes
// itself once the child has ended.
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

public Q_SLOTS:
    void startEncoding(QString sInputFile, QString sDestDir, QString sout);
    void slotEncodingDone();

private:
    QProcess *m_pProcess;
};

#endif // VLCENCODER_H
