/*
 * Picks header fields and the error text out of an HttpAnswer, waits for a pending one, and builds
 * playlist text. A pending answer goes through settled() first, so that field() and errorMessage()
 * see the reported result.
 */
#include "answerprobe.h"

#include "http/httpanswer.h"

#include "http/pendinganswer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

QByteArray AnswerProbe::field(const HttpAnswer &answer, const QByteArray &name)
{
    // Names are compared exactly, case included, and the first of several equal names wins.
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

std::optional<HttpAnswer> AnswerProbe::settled(QObject *pContext, const HttpAnswer &answer, int iTimeoutMs)
{
    if (answer.kind() != HttpAnswer::Kind::Pending)
        return answer;
    // Owned here, so returning, also on a timeout, destroys the pending answer and with it the
    // connection whose lambda writes to the local result.
    std::unique_ptr<PendingAnswer> pPending(answer.pendingAnswer());
    std::optional<HttpAnswer> result;
    QObject::connect(pPending.get(), &PendingAnswer::finished, pContext, [&](const HttpAnswer &a) { result = a; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, iTimeoutMs))
        return std::nullopt;
    return result;
}
