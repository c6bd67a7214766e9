#pragma once

#include "app/ui/ImageItemDelegate.h"

#include <QColor>

// Paints a transfer row's progress bar over the "Progress" column: a framed
// bar 115 pixels wide, 3 pixels in from the row's edges, its length the row's
// percentage of 111 pixels (longer beyond 100%).
class ProgressBarDelegate : public ImageItemDelegate
{
public:
    struct Colours {
        QColor fill;
        QColor light;
        QColor dark;
    };
    static Colours downloadColours() { return {QColor(103, 178, 103), QColor(139, 197, 139), QColor(74, 149, 74)}; }
    static Colours uploadColours() { return {QColor(47, 147, 206), QColor(83, 172, 215), QColor(39, 123, 173)}; }

    static constexpr int ProgressColumn = 3;
    static constexpr int FrameWidth = 115;
    static constexpr int BarLength = 111;

    ProgressBarDelegate(const ImageList &images, Colours colours, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The frame and the bar for a cell, as painted.
    static QRect frameRect(const QRect &cell);
    static QRect barRect(const QRect &cell, int percent);

private:
    Colours m_colours;
};
