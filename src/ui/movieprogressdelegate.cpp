/*
 * Paints list rows from item data alone, without a widget per row. The painting narrows the text's
 * rectangle by what the poster and the bar need, lets the base class draw the text there, and then
 * draws the bar through the style. Posters come from a cache keyed by file path, whose entries
 * count only while their stamp matches the item's.
 */
#include "ui/movieprogressdelegate.h"

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

namespace {

constexpr int kMargin = 4;
constexpr int kMinimumRowHeight = 22;

} // namespace

// A file that cannot be read is cached as well, with a null pixmap, so repaints don't try it again
// until its stamp changes or the entry is evicted.
QPixmap MovieProgressDelegate::poster(const QString &sPath, qint64 iStamp) const
{
    if (const Poster *pKnown = m_posters.object(sPath); pKnown && pKnown->iStamp == iStamp)
        return pKnown->pixmap;
    // JPEG decodes straight to the small size, without the whole picture.
    QImageReader reader(sPath);
    const QSize size = reader.size();
    // A picture of 1000 x 1500 becomes 24 x 36. One of 10000 x 10 would become 64 x 0, so each
    // side is kept at 1 or more.
    if (size.isValid())
        reader.setScaledSize(size.scaled(PosterWidth, PosterHeight, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = reader.read();
    ++m_iDecoded;
    auto *pPoster = new Poster {iStamp, QPixmap::fromImage(image)};
    // Copied before the insert, because the cache then owns the entry and may delete it.
    const QPixmap pixmap = pPoster->pixmap;
    m_posters.insert(sPath, pPoster);
    return pixmap;
}

void MovieProgressDelegate::paintPoster(QPainter *pPainter, const QRect &rect, const QModelIndex &index) const
{
    const QString sPath = index.data(PosterRole).toString();
    const QPixmap pixmap = sPath.isEmpty() ? QPixmap() : poster(sPath, index.data(PosterStampRole).toLongLong());
    // Pen and brush are restored afterwards, as the row's text is drawn with the same painter.
    pPainter->save();
    if (pixmap.isNull()) {
        // The placeholder: a frame of the size a poster would take.
        pPainter->setPen(Qt::NoPen);
        pPainter->setBrush(QApplication::palette().mid());
        pPainter->drawRoundedRect(rect, 3, 3);
    } else {
        pPainter->fillRect(rect, Qt::black);
        QRect target(QPoint(0, 0), pixmap.size());
        target.moveCenter(rect.center());
        pPainter->drawPixmap(target, pixmap);
    }
    pPainter->restore();
}

void MovieProgressDelegate::paint(QPainter *pPainter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const QVariant progress = index.data(ProgressRole);
    const bool bPoster = index.data(PosterRole).isValid();
    if (!progress.isValid() && !bPoster) {
        QStyledItemDelegate::paint(pPainter, option, index);
        return;
    }

    // The text takes what the poster and the bar leave; a long name is
    // elided.
    QStyleOptionViewItem textOption = option;
    if (bPoster) {
        // In a row 40 high starting at 0 the centre is 19, so the poster covers 2 to 37, with two
        // pixels free on either side.
        const QRect posterRect(option.rect.left() + kMargin, option.rect.center().y() - PosterHeight / 2 + 1,
                               PosterWidth, PosterHeight);
        paintPoster(pPainter, posterRect, index);
        textOption.rect.setLeft(posterRect.right() + 1 + kMargin);
    }
    if (progress.isValid())
        textOption.rect.setRight(option.rect.right() - BarWidth - 2 * kMargin);
    QStyledItemDelegate::paint(pPainter, textOption, index);
    if (!progress.isValid())
        return;

    QStyleOptionProgressBar bar;
    bar.initFrom(option.widget);
    bar.rect = QRect(option.rect.right() - BarWidth - kMargin, option.rect.center().y() - kMinimumRowHeight / 2 + 3,
                     BarWidth, kMinimumRowHeight - 4);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = qBound(0, progress.toInt(), 100);
    bar.text = QStringLiteral("%1%").arg(bar.progress);
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.state |= QStyle::State_Horizontal;
    // An item without this role reads as false, so its bar is greyed too.
    if (!index.data(ProgressEnabledRole).toBool())
        bar.state &= ~QStyle::State_Enabled;
    QStyle *pStyle = option.widget ? option.widget->style() : QApplication::style();
    pStyle->drawControl(QStyle::CE_ProgressBar, &bar, pPainter, option.widget);
}

QSize MovieProgressDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // No width of its own: a row is as wide as the list, and its text is
    // elided rather than scrolled.
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    const int iPoster = index.data(PosterRole).isValid() ? PosterHeight + 4 : 0;
    return QSize(0, qMax(qMax(size.height(), kMinimumRowHeight), iPoster));
}
