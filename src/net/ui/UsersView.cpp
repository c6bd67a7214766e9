#include "net/ui/UsersView.h"

#include "app/core/Settings.h"
#include "net/core/UsersMenu.h"
#include "net/core/UsersTree.h"

#include <QDragMoveEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QToolTip>

struct UsersView::Drag {
    RecordTree::Node *dragged = nullptr;
    RecordTree::Node *target = nullptr;
};

UsersView::UsersView(UsersTree &users, const Settings &settings, const SecureChannel &secure, QWidget *parent)
    : QTreeView(parent)
    , m_users(users)
    , m_settings(settings)
    , m_secure(secure)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
}

bool UsersView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const RecordTree::Node *node = m_users.model().nodeAt(indexAt(help->pos()));
        const QString tip = UsersMenu::users_tv_Tip(m_users, m_settings, node, &m_secure);
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            // Nicknames and messages come from peers: escaped, so that no
            // markup in them is ever interpreted.
            QString plain = tip.toHtmlEscaped();
            plain.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
            QToolTip::showText(help->globalPos(), QStringLiteral("<p style='white-space:pre'>") + plain
                                   + QStringLiteral("</p>"),
                               this);
        }
        return true;
    }
    return QTreeView::viewportEvent(event);
}

UsersView::Drag UsersView::dragAt(const QDropEvent *event) const
{
    Drag d;
    if (event->source() != this || !event->mimeData()->hasFormat(QString::fromLatin1(RecordTree::NodeMimeType)))
        return d;
    const quint64 id = event->mimeData()->data(QString::fromLatin1(RecordTree::NodeMimeType)).toULongLong();
    d.dragged = m_users.model().find(id);
    d.target = m_users.model().nodeAt(indexAt(event->position().toPoint()));
    return d;
}

void UsersView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->source() == this)
        event->acceptProposedAction();
    else
        event->ignore();
}

void UsersView::dragMoveEvent(QDragMoveEvent *event)
{
    const Drag d = dragAt(event);
    // Anywhere else the cursor says no.
    if (m_users.canDrop(d.dragged, d.target))
        event->acceptProposedAction();
    else
        event->ignore();
}

void UsersView::dropEvent(QDropEvent *event)
{
    const Drag d = dragAt(event);
    if (m_users.drop(d.dragged, d.target))
        event->acceptProposedAction();
    else
        event->ignore();
}
