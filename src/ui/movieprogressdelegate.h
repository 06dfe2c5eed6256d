#ifndef MOVIEPROGRESSDELEGATE_H
#define MOVIEPROGRESSDELEGATE_H

#include <QStyledItemDelegate>

// Paints a row of the Status tab's movie list: the row's text, and at its
// right end a progress bar with the percent that the item holds in
// ProgressRole. Painting the bar, instead of giving each row a widget of
// its own, keeps a refresh of thousands of movies cheap.
class MovieProgressDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The item's percent, 0 to 100 (int); none draws no bar.
    static constexpr int ProgressRole = Qt::UserRole + 1;
    // False greys the bar out, as for a queued or failed movie (bool).
    static constexpr int ProgressEnabledRole = Qt::UserRole + 2;
    static constexpr int BarWidth = 90;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *pPainter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

#endif // MOVIEPROGRESSDELEGATE_H
