#ifndef ANSWERPROBE_H
#define ANSWERPROBE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class HttpAnswer;
class QObject;

// Reads what an endpoint answered, for the socket-free endpoint tests, and
// writes the playlist a VLC transcode leaves.
class AnswerProbe
{
public:
    // The value of a header field of the answer; empty when it has none.
    static QByteArray field(const HttpAnswer &answer, const QByteArray &name);
    // The "errorMessage" of a JSON error body.
    static QString errorMessage(const HttpAnswer &answer);
    // The answer, once a pending one has reported it (within iTimeoutMs);
    // nothing when it has not. An answer that is not pending is itself.
    static std::optional<HttpAnswer> settled(QObject *pContext, const HttpAnswer &answer, int iTimeoutMs = 10000);
    // VLC's playlist of ten-second segments listing these, ended or not.
    static QByteArray vlcPlaylist(const QStringList &segments, bool bEnded);
};

#endif // ANSWERPROBE_H
