#ifndef QRCODE_H
#define QRCODE_H

#include <QImage>
#include <QList>
#include <QString>

// A QR code of a text, drawn by libqrencode, as black modules on white with
// the quiet zone of four modules that readers need around it.
class QrCode
{
public:
    // Each module is iScale pixels square; a null image when the text does
    // not fit into a QR code.
    static QImage image(const QString &sText, int iScale);
    // For a terminal: two rows of modules per line of half blocks, black on
    // white whatever the terminal's colours (ANSI colours, reset at each
    // line's end); empty when the text does not fit.
    static QString terminalText(const QString &sText);

private:
    // The modules with the quiet zone, row by row (true is dark); empty
    // when the text does not fit.
    static QList<QList<bool>> modules(const QString &sText);
};

#endif // QRCODE_H
