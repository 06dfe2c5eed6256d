#ifndef CREATEHANDLER_H
#define CREATEHANDLER_H

#include <QHash>
#include <QObject>
#include <QString>

// Turns a create command into a new movie: a fresh movie folder, its
// params.txt and a running encoder, which is this handler's child.
class CreateHandler : public QObject
{
    Q_OBJECT

public:
    CreateHandler(QString sRootFolder, QObject *parent = nullptr);
    ~CreateHandler() override;

    // Returns the JSON body of the answer.
    QString createMovie(QString url);
    QString createTargetFolder(QString sName);
    void writeParamsFile(QString sFolder, QHash<QString, QString> hParams);

    // The two answer bodies.
    static const QString StartedBody;
    static const QString NotFoundBody;

private:
    QString m_sRootFolder;
};

#endif // CREATEHANDLER_H
