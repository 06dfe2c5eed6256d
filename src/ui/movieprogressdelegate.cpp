#include "ui/movieprogressdelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

namespace {

constexpr int kMargin = 4;
constexpr int kMinimumRowHeight = 22;

} // namespace

void MovieProgressDelegate::paint(QPainter *pPainter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const QVariant progress = index.data(ProgressRole);
    if (!progress.isValid()) {
        QStyledItemDelegate::paint(pPainter, option, index);
        return;
    }

    // The text takes what the bar leaves; a long name is elided.
    QStyleOptionViewItem textOption = option;
    textOption.rect.setRight(option.rect.right() - BarWidth - 2 * kMargin);
    QStyledItemDelegate::paint(pPainter, textOption, index);

    QStyleOptionProgressBar bar;
    bar.initFrom(option.widget);
    bar.rect = QRect(option.rect.right() - BarWidth - kMargin, option.rect.top() + 2, BarWidth,
                     option.rect.height() - 4);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = qBound(0, progress.toInt(), 100);
    bar.text = QStringLiteral("%1%").arg(bar.progress);
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.state |= QStyle::State_Horizontal;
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
    return QSize(0, qMax(size.height(), kMinimumRowHeight));
}
