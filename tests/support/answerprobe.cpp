#include "answerprobe.h"

#include "http/httpanswer.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray AnswerProbe::field(const HttpAnswer &answer, const QByteArray &name)
{
    for (const auto &entry : answer.fields()) {
        if (entry.first == name)
            return entry.second;
    }
    return QByteArray();
}

QString AnswerProbe::errorMessage(const HttpAnswer &answer)
{
    return QJsonDocument::fromJson(answer.body()).object().value(QStringLiteral("errorMessage")).toString();
}

QByteArray AnswerProbe::vlcPlaylist(const QStringList &segments, bool bEnded)
{
    QByteArray text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n";
    for (const QString &sSegment : segments)
        text += "#EXTINF:10,\n" + sSegment.toUtf8() + "\n";
    if (bEnded)
        text += "#EXT-X-ENDLIST\n";
    return text;
}
