#ifndef CREATEHANDLER_H
#define CREATEHANDLER_H

#include <QHash>
#include <QObject>
#include <QString>

class VLCEncoder;

// Turns a create command into a new movie: a fresh movie folder, its
// params.txt and a running encoder, which is this handler's child.
//
// Before anything is made on disk, the input path and the stream output
// chain are checked, so that VLC writes only into the new movie folder. A
// create that is refused, or that cannot be carried out, leaves nothing
// behind and answers with an error body.
class CreateHandler : public QObject
{
    Q_OBJECT

public:
    CreateHandler(QString sRootFolder, QObject *parent = nullptr);
    ~CreateHandler() override;

    // The create command's parameters ("file", "sout", and whatever else the
    // client sent, stored in params.txt). Returns the JSON body of the answer.
    QString createMovie(const QHash<QString, QString> &hParams);
    // Makes the movie folder; a null string when it could not be made.
    QString createTargetFolder(QString sName);
    bool writeParamsFile(QString sFolder, QHash<QString, QString> hParams);

    // Ends the transcode that writes into the folder, if one runs, and
    // waits until its processes have gone.
    void stopTranscode(const QString &sFolder);

    // {"errorMessage":"<reason>"}, the reason escaped for JSON.
    static QString errorBody(const QString &sReason);

    // The two answer bodies.
    static const QString StartedBody;
    static const QString NotFoundBody;

private:
    // Logs the failure, removes what was made of the movie folder and
    // returns the error body.
    QString fail(const QString &sReason, const QString &sFolder);

    QString m_sRootFolder;
};

#endif // CREATEHANDLER_H
