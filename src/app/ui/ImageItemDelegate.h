#pragma once

#include <QStyledItemDelegate>

class ImageList;

// Shows the image index that a core model gives for a row as its picture.
class ImageItemDelegate : public QStyledItemDelegate
{
public:
    ImageItemDelegate(const ImageList &images, int imageRole, QObject *parent = nullptr);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    const ImageList &m_images;
    int m_imageRole;
};
