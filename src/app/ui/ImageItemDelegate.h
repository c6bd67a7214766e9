#pragma once

#include <QStyledItemDelegate>

class ImageList;

// Shows the image index that a core model gives for a row as its picture.
class ImageItemDelegate : public QStyledItemDelegate
{
public:
    // `selectedImageRole`, when given, names the picture of a selected row.
    ImageItemDelegate(const ImageList &images, int imageRole, QObject *parent = nullptr, int selectedImageRole = -1);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    const ImageList &m_images;
    int m_imageRole;
    int m_selectedImageRole;
};
