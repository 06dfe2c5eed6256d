#ifndef QRCODE_H
#define QRCODE_H

#include <QImage>
#include <QString>

// A QR code of a text, drawn by libqrencode, as black modules on white with
// the quiet zone of four modules that readers need around it.
class QrCode
{
public:
    // Each module is iScale pixels square; a null image when the text does
    // not fit into a QR code.
    static QImage image(const QString &sText, int iScale);
};

#endif // QRCODE_H
