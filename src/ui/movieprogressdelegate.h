#ifndef MOVIEPROGRESSDELEGATE_H
#define MOVIEPROGRESSDELEGATE_H

#include <QCache>
#include <QPixmap>
#include <QStyledItemDelegate>

// Paints a row of the Status tab's movie list: the movie's poster small at
// its left end (or a placeholder), the row's text, and at its right end a
// progress bar with the percent that the item holds in ProgressRole.
// Painting the bar and the poster, instead of giving each row a widget of
// its own, keeps a refresh of thousands of movies cheap; a poster is decoded
// once per file and modification time, and only when its row is painted.
class MovieProgressDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The item's percent, 0 to 100 (int); none draws no bar.
    static constexpr int ProgressRole = Qt::UserRole + 1;
    // False greys the bar out, as for a queued or failed movie (bool).
    static constexpr int ProgressEnabledRole = Qt::UserRole + 2;
    // The poster file (QString): empty for the placeholder; none draws no
    // poster.
    static constexpr int PosterRole = Qt::UserRole + 3;
    // The poster file's modification time in ms (qint64): a new one is
    // decoded again.
    static constexpr int PosterStampRole = Qt::UserRole + 4;
    static constexpr int BarWidth = 90;
    static constexpr int PosterWidth = 64;
    static constexpr int PosterHeight = 36;
    // How many decoded posters are kept.
    static constexpr int PosterCacheSize = 1000;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *pPainter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // How many poster files were decoded since the start.
    int decodedPosters() const { return m_iDecoded; }

private:
    struct Poster
    {
        qint64 iStamp = 0;
        QPixmap pixmap;
    };
    // The small picture of the file as it is at iStamp; null when it cannot
    // be read.
    QPixmap poster(const QString &sPath, qint64 iStamp) const;
    void paintPoster(QPainter *pPainter, const QRect &rect, const QModelIndex &index) const;

    mutable QCache<QString, Poster> m_posters {PosterCacheSize};
    mutable int m_iDecoded = 0;
};

#endif // MOVIEPROGRESSDELEGATE_H
