#include "api/deleteapiendpoint.h"

#include "api/apiresponse.h"
#include "api/deletecommand.h"
#include "core/logger.h"
#include "core/pathguard.h"
#include "http/httpanswer.h"
#include "http/httprequest.h"
#include "transcode/createhandler.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

DeleteApiEndpoint::DeleteApiEndpoint(const QString &sRootFolder, CreateHandler *pCreator)
    : m_sRootFolder(sRootFolder)
    , m_pCreator(pCreator)
{
}

void DeleteApiEndpoint::respond(const HttpRequest &request, QTcpSocket *pSocket)
{
    const QString sName = request.resourcePath().mid(Prefix.size());
    Logger::info(QStringLiteral("DELETE movie in %1").arg(Logger::clientText(sName)));
    if (!PathGuard::isPlainName(sName)) {
        HttpAnswer::sendError(pSocket, 400, QStringLiteral("Not a movie name"));
        return;
    }
    if (!PathGuard::isUsableRoot(m_sRootFolder)) {
        HttpAnswer::sendError(pSocket, 500, QStringLiteral("The root folder is not usable"));
        return;
    }
    const QString sFolder = m_sRootFolder + QLatin1Char('/') + sName;
    const QFileInfo folder(sFolder);
    if (!folder.exists() && !folder.isSymLink()) {
        HttpAnswer::sendError(pSocket, 404, QStringLiteral("No such movie"));
        return;
    }
    m_pCreator->stopTranscode(sFolder);
    if (!DeleteCommand::removeDir(sFolder)) {
        Logger::error(QStringLiteral("DELETE could not remove %1").arg(sFolder));
        HttpAnswer::sendError(pSocket, 500, QStringLiteral("Couldn't remove the movie"));
        return;
    }
    const QJsonObject answer{{QStringLiteral("result"), QStringLiteral("deleted")}, {QStringLiteral("name"), sName}};
    ApiResponse::sendJson(pSocket, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}
