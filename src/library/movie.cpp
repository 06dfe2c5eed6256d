#include "movie.h"

Movie::Movie(QString path, QObject *parent)
    : QObject(parent)
    , m_fileInfo(path)
    , m_sName(m_fileInfo.fileName())
    , m_sStatus(QStringLiteral("not processed"))
{
}

Movie::~Movie() = default;
