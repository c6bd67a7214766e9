/*
 * Draws the progress column of a transfer list by hand and leaves the other columns to
 * ImageItemDelegate. paint() takes its rectangles from the static helpers, so a caller asking for
 * the frame or the bar gets the geometry that is painted. The percentage is read from the model at
 * each paint; the delegate itself holds only colours.
 */
#include "transfer/ui/ProgressBarDelegate.h"

#include "app/core/ReportModel.h"

#include <QPainter>

ProgressBarDelegate::ProgressBarDelegate(const ImageList &images, Colours colours, QObject *parent)
    : ImageItemDelegate(images, ReportModel::ImageRole, parent)
    , m_colours(colours)
{
}

QRect ProgressBarDelegate::frameRect(const QRect &cell)
{
    return QRect(QPoint(cell.left() + 1, cell.top() + 3), QPoint(cell.left() + FrameWidth, cell.bottom() - 3));
}

QRect ProgressBarDelegate::barRect(const QRect &cell, int percent)
{
    // With cell.left() at 0 the frame covers x 1 to 115 and the bar starts at x 3. 50 percent
    // gives 50 * 111 / 100 = 55 pixels, rounded down.
    const QRect frame = frameRect(cell);
    const int length = percent * BarLength / 100;
    // A negative percentage, or a row too low for the frame, gives an empty bar, not a negative
    // size.
    return QRect(frame.left() + 2, frame.top() + 2, std::max(0, length), std::max(0, frame.height() - 4));
}

void ProgressBarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != ProgressColumn) {
        ImageItemDelegate::paint(painter, option, index);
        return;
    }
    // Only the row's background under the bar; no text in this column.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    ImageItemDelegate::paint(painter, background, index);

    const QRect frame = frameRect(option.rect);
    painter->save();
    painter->setPen(Qt::NoPen);
    // A three-dimensional frame of width 2: light above and left, dark below and right.
    painter->fillRect(QRect(frame.left(), frame.top(), frame.width(), 2), m_colours.light);
    painter->fillRect(QRect(frame.left(), frame.top(), 2, frame.height()), m_colours.light);
    // bottom() is the last row inside the frame, so a strip two pixels high starts one row above
    // it.
    painter->fillRect(QRect(frame.left(), frame.bottom() - 1, frame.width(), 2), m_colours.dark);
    painter->fillRect(QRect(frame.right() - 1, frame.top(), 2, frame.height()), m_colours.dark);
    const int percent = index.data(ReportModel::PercentRole).toInt();
    painter->fillRect(barRect(option.rect, percent), m_colours.fill);
    painter->restore();
}
