/*
 * Builds a create's result through two factories, so that a folder path and a reason are never
 * both set: a started result has a null reason, a failed one a null folder and is never queued.
 */
#include "transcode/createresult.h"

#include <QFileInfo>

const QString CreateResult::NotFoundReason = QStringLiteral("Couldn't find file");

CreateResult::CreateResult(Outcome outcome, const QString &sFolderPath, const QString &sReason, bool bQueued)
    : m_outcome(outcome)
    , m_sFolderPath(sFolderPath)
    , m_sReason(sReason)
    , m_bQueued(bQueued)
{
}

CreateResult CreateResult::started(const QString &sFolderPath, bool bQueued)
{
    return CreateResult(Outcome::Started, sFolderPath, QString(), bQueued);
}

CreateResult CreateResult::failed(Outcome outcome, const QString &sReason)
{
    return CreateResult(outcome, QString(), sReason, false);
}

QString CreateResult::folderName() const
{
    // The name is what follows the last slash, so "/movies/abc" gives "abc".
    return m_sFolderPath.isEmpty() ? QString() : QFileInfo(m_sFolderPath).fileName();
}
