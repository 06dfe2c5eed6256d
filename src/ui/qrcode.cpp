#include "ui/qrcode.h"

#include <QPainter>

#include <qrencode.h>

namespace {

constexpr int kQuietModules = 4;

} // namespace

QList<QList<bool>> QrCode::modules(const QString &sText)
{
    const QByteArray text = sText.toUtf8();
    // Medium error correction: a phone camera reads it from a screen at an angle.
    QRcode *pCode = QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!pCode)
        return {};
    const int iModules = pCode->width + 2 * kQuietModules;
    QList<QList<bool>> rows(iModules, QList<bool>(iModules, false));
    for (int y = 0; y < pCode->width; ++y) {
        for (int x = 0; x < pCode->width; ++x) {
            // The lowest bit of each byte is the module's colour.
            rows[y + kQuietModules][x + kQuietModules] = pCode->data[y * pCode->width + x] & 1;
        }
    }
    QRcode_free(pCode);
    return rows;
}

QImage QrCode::image(const QString &sText, int iScale)
{
    const QList<QList<bool>> rows = modules(sText);
    if (rows.isEmpty())
        return QImage();
    const int iModules = int(rows.size());
    QImage result(iModules * iScale, iModules * iScale, QImage::Format_RGB32);
    result.fill(Qt::white);
    QPainter painter(&result);
    for (int y = 0; y < iModules; ++y) {
        for (int x = 0; x < iModules; ++x) {
            if (rows[y][x])
                painter.fillRect(x * iScale, y * iScale, iScale, iScale, Qt::black);
        }
    }
    painter.end();
    return result;
}

QString QrCode::terminalText(const QString &sText)
{
    const QList<QList<bool>> rows = modules(sText);
    QString sLines;
    // Black on white; a half block draws the upper or the lower module of
    // the pair in the foreground colour.
    static const QString kColours = QStringLiteral("\x1b[30;47m");
    static const QString kReset = QStringLiteral("\x1b[0m");
    for (int y = 0; y < rows.size(); y += 2) {
        sLines += kColours;
        for (int x = 0; x < rows.size(); ++x) {
            const bool bUpper = rows[y][x];
            const bool bLower = y + 1 < rows.size() && rows[y + 1][x];
            sLines += bUpper && bLower ? QChar(0x2588) : bUpper ? QChar(0x2580) : bLower ? QChar(0x2584) : QChar(' ');
        }
        sLines += kReset + QLatin1Char('\n');
    }
    return sLines;
}
