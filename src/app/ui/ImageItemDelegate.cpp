/*
 * Fills in a row's style option before painting, turning the image number the model gives into an
 * icon from the shared image list.
 */
#include "app/ui/ImageItemDelegate.h"

#include "app/ui/ImageList.h"

ImageItemDelegate::ImageItemDelegate(const ImageList &images, int imageRole, QObject *parent, int selectedImageRole)
    : QStyledItemDelegate(parent)
    , m_images(images)
    , m_imageRole(imageRole)
    , m_selectedImageRole(selectedImageRole)
{
}

void ImageItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    QVariant image = index.data(m_imageRole);
    if (m_selectedImageRole >= 0 && option->state.testFlag(QStyle::State_Selected))
        image = index.data(m_selectedImageRole);
    // A selected row whose own role gives no value ends here without a picture; it does not fall
    // back to the plain one.
    if (index.column() == 0 && image.isValid()) {
        option->icon = m_images.icon(image.toInt(), m_markOf ? m_markOf(index) : ImageList::Mark::None);
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(16, 16);
    }
}
