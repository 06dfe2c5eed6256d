#include "api/movieremoval.h"

#include "http/boundedwait.h"
#include "library/moviename.h"
#include "transcode/createhandler.h"

#include <QFileInfo>

HttpAnswer MovieRemoval::start(CreateHandler *pCreator, const QString &sFolder, const Answer &answer)
{
    // Nothing may write into the folder while it goes.
    pCreator->stopTranscode(sFolder);
    auto *pWait = new BoundedWait(BoundedWait::NoBound, {});
    pCreator->whenEnded(sFolder, pWait,
                        [pWait, sFolder, answer] { pWait->finish(answer(MovieName::removeDir(sFolder))); });
    return HttpAnswer::pending(pWait);
}

std::optional<HttpAnswer> MovieRemoval::refusal(const QString &sRootFolder, const QString &sName, bool bFolder)
{
    switch (MovieName::check(sRootFolder, sName)) {
    case MovieName::Check::NotAName:
        return HttpAnswer::error(400, QStringLiteral("Not a movie name"));
    case MovieName::Check::UnusableRoot:
        return HttpAnswer::error(500, QStringLiteral("The root folder is not usable"));
    case MovieName::Check::Missing:
        return HttpAnswer::error(404, QStringLiteral("No such movie"));
    case MovieName::Check::Present:
        break;
    }
    if (bFolder && !QFileInfo(sRootFolder + QLatin1Char('/') + sName).isDir())
        return HttpAnswer::error(404, QStringLiteral("No such movie"));
    return std::nullopt;
}
