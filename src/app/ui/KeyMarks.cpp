#include "app/ui/KeyMarks.h"

#include "app/ui/ImageItemDelegate.h"
#include "net/core/SecureChannel.h"

#include <QAbstractItemView>

ImageList::Mark keyMark(const SecureChannel &secure, const QString &identifier)
{
    if (identifier.isEmpty())
        return ImageList::Mark::None;
    switch (secure.standing(identifier)) {
    case SecureChannel::Standing::Secure:
        return ImageList::Mark::Secure;
    case SecureChannel::Standing::KeyChanged:
        return ImageList::Mark::KeyChanged;
    case SecureChannel::Standing::Unknown:
    case SecureChannel::Standing::Plain:
        break;
    }
    return ImageList::Mark::None;
}

void showKeyMarks(QAbstractItemView &view, SecureChannel &secure, int identifierRole)
{
    auto *delegate = dynamic_cast<ImageItemDelegate *>(view.itemDelegate());
    if (!delegate)
        return;
    const SecureChannel *channel = &secure;
    delegate->setMarkOf([channel, identifierRole](const QModelIndex &index) {
        return keyMark(*channel, index.data(identifierRole).toString());
    });
    // Any row may name the user whose standing changed: the view is small.
    QObject::connect(&secure, &SecureChannel::standingChanged, view.viewport(),
                     [viewport = view.viewport()] { viewport->update(); });
}
