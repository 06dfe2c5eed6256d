#include "http/httprequest.h"

#include "http/urlparser.h"

HttpRequest::HttpRequest(const QString &sMethod, const QString &sTarget)
    : m_sMethod(sMethod)
    , m_sTarget(sTarget)
    , m_sPath(UrlParser::decode(sTarget))
{
}

QString HttpRequest::command() const
{
    return UrlParser::extractCommand(m_sTarget);
}

QString HttpRequest::browseDir() const
{
    return UrlParser::extractDirFromBrowse(m_sTarget);
}

QString HttpRequest::getPathDir() const
{
    return UrlParser::extractDirFromGetPath(m_sTarget);
}

QString HttpRequest::playlistName() const
{
    return UrlParser::extractNameFromPlaylist(m_sTarget);
}

QString HttpRequest::playlistTag() const
{
    return UrlParser::extractTagFromPlaylist(m_sTarget);
}

QString HttpRequest::deleteName() const
{
    return UrlParser::extractNameFromDelete(m_sTarget);
}

QHash<QString, QString> HttpRequest::createParams() const
{
    return UrlParser::extractSetFromCreate(m_sTarget);
}
