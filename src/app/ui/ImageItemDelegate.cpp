#include "app/ui/ImageItemDelegate.h"

#include "app/ui/ImageList.h"

ImageItemDelegate::ImageItemDelegate(const ImageList &images, int imageRole, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_images(images)
    , m_imageRole(imageRole)
{
}

void ImageItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant image = index.data(m_imageRole);
    if (index.column() == 0 && image.isValid()) {
        option->icon = m_images.icon(image.toInt());
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(16, 16);
    }
}
