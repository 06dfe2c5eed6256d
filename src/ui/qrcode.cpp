#include "ui/qrcode.h"

#include <QPainter>

#include <qrencode.h>

namespace {

constexpr int kQuietModules = 4;

} // namespace

QImage QrCode::image(const QString &sText, int iScale)
{
    const QByteArray text = sText.toUtf8();
    // Medium error correction: a phone camera reads it from a screen at an angle.
    QRcode *pCode = QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!pCode)
        return QImage();
    const int iModules = pCode->width + 2 * kQuietModules;
    QImage result(iModules * iScale, iModules * iScale, QImage::Format_RGB32);
    result.fill(Qt::white);
    QPainter painter(&result);
    for (int y = 0; y < pCode->width; ++y) {
        for (int x = 0; x < pCode->width; ++x) {
            // The lowest bit of each byte is the module's colour.
            if (pCode->data[y * pCode->width + x] & 1)
                painter.fillRect((x + kQuietModules) * iScale, (y + kQuietModules) * iScale, iScale, iScale, Qt::black);
        }
    }
    painter.end();
    QRcode_free(pCode);
    return result;
}
