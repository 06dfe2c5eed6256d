#include "core/logger.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QTextStream>

Logger *Logger::m_pInstance = nullptr;

Logger::Logger(int iLevel, QString sFolder)
    : m_iLevel(iLevel)
    , m_pFile(new QFile(sFolder + QStringLiteral("/Reelbeam.log")))
{
}

Logger::~Logger()
{
    delete m_pFile;
}

void Logger::setInstance(Logger *pInstance)
{
    if (m_pInstance == pInstance)
        return;
    delete m_pInstance;
    m_pInstance = pInstance;
}

QString Logger::clientText(const QString &sText)
{
    QString sSafe;
    sSafe.reserve(sText.size());
    for (const QChar c : sText) {
        if (c.category() != QChar::Other_Control && c != QChar::LineSeparator && c != QChar::ParagraphSeparator) {
            sSafe += c;
            continue;
        }
        const QByteArray utf8 = QString(c).toUtf8();
        for (const char byte : utf8)
            sSafe += QStringLiteral("%%1").arg(static_cast<uchar>(byte), 2, 16, QLatin1Char('0')).toUpper();
    }
    return sSafe;
}

void Logger::log(int iLevel, QString sText)
{
    if (m_pInstance)
        m_pInstance->doLog(iLevel, sText);
}

void Logger::doLog(int iLevel, QString sText)
{
    if (iLevel < m_iLevel)
        return;

    // Substitute the time first and the text last, so that placeholders such
    // as "%1" inside the text reach the log unchanged.
    const QString sLine = QStringLiteral("%1:%2").arg(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")), sText);

    qDebug() << sLine;

    // Opened and closed for every line: each line is on disk when log() returns.
    if (!m_pFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QTextStream stream(m_pFile);
    stream.setEncoding(QStringConverter::Utf8);
    stream << sLine << '\n';
    stream.flush();
    m_pFile->close();
}
