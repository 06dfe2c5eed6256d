/*
 * Turns a JSON request body into a transcode made with a preset. answer() checks the file, the
 * preset and the two stream indexes in turn and stops at the first that fails. A regular input is
 * then probed through a ProbeWait, whose callback compares the streams found with those asked for
 * and only then calls create(). create() hands the movie to the transcode queue and turns the
 * outcome into the addresses of the new movie or an error answer.
 */
#include "api/createapiendpoint.h"

#include "api/apierror.h"
#include "api/browseapiendpoint.h"
#include "api/movieroutes.h"
#include "api/probewait.h"
#include "core/logger.h"
#include "core/pathguard.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "library/moviefolder.h"
#include "transcode/transcodequeue.h"
#include "transcode/presets.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// A stream index field: -1 when absent or null, -2 when it is not a whole
// number from 0 to the limit.
int streamIndexField(const QJsonObject &params, const QString &sKey)
{
    const QJsonValue value = params.value(sKey);
    if (value.isUndefined() || value.isNull())
        return -1;
    const double d = value.toDouble(-1);
    // The range is tested on the double, before the cast, so int(d) only sees a value that fits:
    // 3.0 gives 3, while 2.5, 65536 and the string "3" give -2. A -1 sent by the client gives -2
    // as well, so it cannot pass for an absent field.
    if (!value.isDouble() || !std::isfinite(d) || d < 0 || d > CreateApiEndpoint::MaxStreamIndex || std::floor(d) != d)
        return -2;
    return int(d);
}

bool hasMediaTrack(const QList<MediaProbe::Info::Track> &tracks, int iIndex, bool bImageOnly)
{
    for (const MediaProbe::Info::Track &track : tracks) {
        // The track's own index is compared, not its place in the list. With bImageOnly, a track
        // that has the index but is not marked bImage does not count.
        if (track.iIndex == iIndex && (!bImageOnly || track.bImage))
            return true;
    }
    return false;
}

} // namespace

CreateApiEndpoint::CreateApiEndpoint(const QString &sRootFolder, TranscodeQueue *pCreator)
    : m_sRootFolder(sRootFolder)
    , m_pCreator(pCreator)
{
}

HttpAnswer CreateApiEndpoint::answer(const HttpRequest &request)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ApiError::answer(ApiError::Code::BodyNotJsonObject);
    const QJsonObject params = document.object();
    const QJsonValue file = params.value(QStringLiteral("file"));
    const QJsonValue presetName = params.value(QStringLiteral("preset"));
    if (!file.isString() || file.toString().isEmpty())
        return ApiError::answer(ApiError::Code::FileNotAPath);
    const Presets::Preset preset = Presets::find(presetName.toString());
    // A null sName is how an unmatched name shows. isString() is tested too, so a number or a
    // missing field is refused whatever find() makes of an empty name.
    if (!presetName.isString() || preset.sName.isNull())
        return ApiError::answer(ApiError::Code::UnknownPreset);

    // The page offers only what /api/browse lists: a name with a video
    // ending. Anything else, a picture or a document, is not transcoded.
    const QString sFile = file.toString();
    if (!BrowseApiEndpoint::isVideoName(QFileInfo(sFile).fileName())) {
        Logger::error(QStringLiteral("HTTP api create refused: %1 has no video ending").arg(Logger::clientText(sFile)));
        return ApiError::answer(ApiError::Code::NotVideoName);
    }

    const int iAudio = streamIndexField(params, QStringLiteral("audio"));
    // Only the malformed mark, -2, is below -1; -1 itself goes on as "no stream chosen".
    if (iAudio < -1)
        return ApiError::answer(ApiError::Code::AudioNotAnIndex);
    const int iBurnSubtitle = streamIndexField(params, QStringLiteral("burnSubtitle"));
    if (iBurnSubtitle < -1)
        return ApiError::answer(ApiError::Code::BurnSubtitleNotAnIndex);
    // A file that create refuses anyway is not probed; every other one is,
    // before a folder is made for it: what /api/media refuses makes no movie.
    if (!PathGuard::isRegularInput(sFile))
        return create(sFile, preset.sName, iAudio, iBurnSubtitle);
    // The callback may run after answer() has returned, so it holds copies of all it needs. The
    // endpoint itself is held by pointer and must outlive the wait.
    const QString sPreset = preset.sName;
    const auto checked = [this, sFile, sPreset, iAudio, iBurnSubtitle](const MediaProbe::Info &info) {
        // Tested even when no stream was chosen: a file with sound alone ends here, before
        // create() is reached.
        if (info.sVideoCodec.isEmpty()) {
            Logger::error(QStringLiteral("HTTP api create refused: %1 holds no picture").arg(Logger::clientText(sFile)));
            return ApiError::answer(ApiError::Code::NoPicture);
        }
        if (iAudio >= 0 && !hasMediaTrack(info.audio, iAudio, false)) {
            Logger::error(QStringLiteral("HTTP api create refused: %1 has no audio stream %2")
                              .arg(Logger::clientText(sFile)).arg(iAudio));
            return ApiError::answer(ApiError::Code::NoAudioStream);
        }
        // An index that exists but names a subtitle stream without pictures is refused here too.
        if (iBurnSubtitle >= 0 && !hasMediaTrack(info.subtitles, iBurnSubtitle, true)) {
            Logger::error(QStringLiteral("HTTP api create refused: %1 has no picture subtitle stream %2")
                              .arg(Logger::clientText(sFile)).arg(iBurnSubtitle));
            return ApiError::answer(ApiError::Code::NoPictureSubtitleStream);
        }
        return create(sFile, sPreset, iAudio, iBurnSubtitle);
    };
    return HttpAnswer::pending(new ProbeWait(sFile, checked));
}

HttpAnswer CreateApiEndpoint::create(const QString &sFile, const QString &sPreset, int iAudio, int iBurnSubtitle) const
{
    // The web player's movies are made in any order, so that they can be
    // played from anywhere at once.
    const CreateResult created = m_pCreator->createFromPreset(sFile, sPreset, iAudio, iBurnSubtitle);
    if (created.isStarted()) {
        const QString sName = created.folderName();
        const QJsonObject result{
            {QStringLiteral("result"), QStringLiteral("encoding started")},
            {QStringLiteral("name"), sName},
            {QStringLiteral("playlist"), MovieFolder::playlistAddress(sName)},
            {QStringLiteral("stream"), MovieRoutes::address(MovieRoutes::Stream, sName)},
        };
        return HttpAnswer::json(ApiError::createStatus(created.outcome()),
                                QJsonDocument(result).toJson(QJsonDocument::Compact));
    }
    Logger::error(QStringLiteral("HTTP api create refused: %1").arg(created.reason()));
    // The outcome alone picks the error code; the reason is only passed on as text, here and in
    // the log.
    return ApiError::answer(ApiError::ofCreate(created.outcome()), created.reason());
}
