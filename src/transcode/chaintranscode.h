#ifndef CHAINTRANSCODE_H
#define CHAINTRANSCODE_H

#include "transcode/transcode.h"
#include "transcode/transcodesettings.h"

#include <QPointer>
#include <QString>

#include <optional>

class VLCEncoder;

// A phone's movie: VLC runs the client's stream output chain over the input
// (VLCEncoder, a child of this object) and writes the movie folder's
// playlist and segments from the start on.
//
// A transcode that ends without a complete playlist is recorded as failed
// in its folder, with the reason: the one it was stopped for, or what VLC's
// exit, its error log or its playlist says.
class ChainTranscode : public Transcode
{
    Q_OBJECT

public:
    // sChain: the chain as the client sent it (the folder's marker is
    // replaced when VLC starts).
    ChainTranscode(const QString &sFile, const QString &sFolder, const QString &sChain,
                   const TranscodeSettings &settings, QObject *parent = nullptr);
    ~ChainTranscode() override;

    bool start() override;
    bool isStarted() const override { return m_bStarted; }
    bool hasEnded() const override { return m_bEnded; }
    void stop(const QString &sReason) override;
    void endWithService(const QString &sReason) override;
    QList<ConfinedProcess *> processes() const override;
    qint64 progress() const override;

    // Why a VLC run that ended by itself failed; empty when its playlist is
    // complete.
    static QString failureOf(const QString &sFolder, int iExitCode, bool bKilled);

private:
    void encodingDone(int iExitCode, bool bKilled);
    void encoderGone();
    // Records the reason the transcode is ended for, once (a null reason,
    // the folder's deletion, replaces any).
    void setEndReason(const QString &sReason);

    QString m_sFile;
    QString m_sChain;
    TranscodeSettings m_settings;
    QPointer<VLCEncoder> m_pEncoder;
    bool m_bStarted = false;
    bool m_bEnded = false;
    // Why the transcode was ended on purpose; a null reason records nothing.
    std::optional<QString> m_endReason;
};

#endif // CHAINTRANSCODE_H
