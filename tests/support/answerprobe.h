#ifndef ANSWERPROBE_H
#define ANSWERPROBE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

class HttpAnswer;

// Reads what an endpoint answered, for the socket-free endpoint tests, and
// writes the playlist a VLC transcode leaves.
class AnswerProbe
{
public:
    // The value of a header field of the answer; empty when it has none.
    static QByteArray field(const HttpAnswer &answer, const QByteArray &name);
    // The "errorMessage" of a JSON error body.
    static QString errorMessage(const HttpAnswer &answer);
    // VLC's playlist of ten-second segments listing these, ended or not.
    static QByteArray vlcPlaylist(const QStringList &segments, bool bEnded);
};

#endif // ANSWERPROBE_H
