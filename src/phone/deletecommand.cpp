#include "phone/deletecommand.h"

#include "core/logger.h"
#include "http/bodylog.h"
#include "http/boundedwait.h"
#include "library/moviename.h"
#include "phone/phonerequest.h"
#include "transcode/transcodequeue.h"

DeleteCommand::DeleteCommand(const QString &sRootFolder, TranscodeQueue *pCreator)
    : m_sRootFolder(sRootFolder)
    , m_pCreator(pCreator)
{
}

HttpAnswer DeleteCommand::answer(const HttpRequest &request)
{
    const QString sName = PhoneRequest(request).deleteName();
    Logger::info(QStringLiteral("DELETE movie in %1").arg(Logger::clientText(sName)));
    // Every answer has an empty body, whatever came of the delete.
    const auto emptyBody = [] {
        const QString sBody;
        BodyLog::write(QStringLiteral("HTTP response create"), sBody);
        return body(sBody);
    };
    // Only a plain name directly below a root folder that really is one is
    // removed; a transcode into that folder is ended first, so that nothing
    // writes into it while it goes.
    switch (MovieName::check(m_sRootFolder, sName)) {
    case MovieName::Check::NotAName:
        return emptyBody();
    case MovieName::Check::UnusableRoot:
        Logger::error(QStringLiteral("DELETE refused: the root folder %1 is not an absolute path to a folder")
                          .arg(m_sRootFolder));
        return emptyBody();
    case MovieName::Check::Missing:
    case MovieName::Check::Present:
        break;
    }
    const QString sFolder = m_sRootFolder + QLatin1Char('/') + sName;
    m_pCreator->stopTranscode(sFolder);
    auto *pWait = new BoundedWait(BoundedWait::NoBound, emptyBody);
    m_pCreator->whenEnded(sFolder, pWait, [pWait, sFolder] {
        MovieName::removeDir(sFolder);
        pWait->finish();
    });
    return HttpAnswer::pending(pWait);
}
