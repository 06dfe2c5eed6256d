#ifndef CREATERESULT_H
#define CREATERESULT_H

#include <QString>

// What a create came to: its outcome, and with it the movie folder that was
// made (Started) or the reason it was refused, in the words of the
// errorMessage that phones have always been given. Whoever answers the
// client turns the outcome into a status and a body; the reason text never
// decides the status.
class CreateResult
{
public:
    enum class Outcome {
        // The movie folder is made and its transcode runs, or waits in the
        // queue (queued()).
        Started,
        // The input file does not exist (or no file was named).
        InputNotFound,
        // The client's request cannot be carried out: the input path or the
        // chain was refused, or the input is not a regular file.
        Refused,
        // Too many movies already wait for a transcode.
        QueueFull,
        // The root's disk has less free space than the limit.
        DiskFull,
        // The server could not do its part: an unusable root folder, a folder
        // or file that could not be made, a transcode that did not start.
        ServerFault,
    };

    static CreateResult started(const QString &sFolderPath, bool bQueued);
    static CreateResult failed(Outcome outcome, const QString &sReason);

    Outcome outcome() const { return m_outcome; }
    bool isStarted() const { return m_outcome == Outcome::Started; }
    // True when the transcode waits in the queue (Started only).
    bool queued() const { return m_bQueued; }
    // The movie folder's full path and its name below the root; empty unless
    // Started.
    QString folderPath() const { return m_sFolderPath; }
    QString folderName() const;
    // Why the create was refused, as the errorMessage says it; empty for
    // Started.
    QString reason() const { return m_sReason; }

    // The reason given with InputNotFound.
    static const QString NotFoundReason;

private:
    CreateResult(Outcome outcome, const QString &sFolderPath, const QString &sReason, bool bQueued);

    Outcome m_outcome;
    QString m_sFolderPath;
    QString m_sReason;
    bool m_bQueued;
};

#endif // CREATERESULT_H
