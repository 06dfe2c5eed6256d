#include "vlcencoder.h"

#include <QProcess>

VLCEncoder::VLCEncoder(QObject *parent)
    : QObject(parent)
    , m_pProcess(new QProcess(this))
{
}

VLCEncoder::~VLCEncoder() = default;

QString VLCEncoder::writeBashScripte(QString sFolder, QStringList arguments)
{
    Q_UNUSED(arguments);
    return sFolder + QStringLiteral("/encode.sh");
}

bool VLCEncoder::hasSystemValidVLC()
{
    return true;
}

void VLCEncoder::startEncoding(QString sInputFile, QString sDestDir, QString sout)
{
    Q_UNUSED(sInputFile);
    Q_UNUSED(sDestDir);
    Q_UNUSED(sout);
}

void VLCEncoder::slotEncodingDone()
{
    deleteLater();
}
