#pragma once

#include "app/ui/ImageList.h"

#include <QStyledItemDelegate>

#include <functional>

// Shows the image index that a core model gives for a row as its picture.
class ImageItemDelegate : public QStyledItemDelegate
{
public:
    // `selectedImageRole`, when given, names the picture of a selected row.
    ImageItemDelegate(const ImageList &images, int imageRole, QObject *parent = nullptr, int selectedImageRole = -1);

    // What is drawn over a row's picture, asked at each painting.
    using MarkOf = std::function<ImageList::Mark(const QModelIndex &index)>;
    void setMarkOf(MarkOf markOf) { m_markOf = std::move(markOf); }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    const ImageList &m_images;
    int m_imageRole;
    int m_selectedImageRole;
    MarkOf m_markOf;
};
