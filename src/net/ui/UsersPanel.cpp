/*
 * Builds the page that shows the users tree, a count line and one context menu, and turns the
 * user's actions into signals that carry a node id. The tree view reads the model of UsersTree
 * directly, while the count label follows the model's row signals. The menu's actions are made
 * once, in the order of UsersMenu::Item, and are rewritten from freshly computed states before
 * each opening. Commands act on the view's current node, so opening the menu first makes the
 * clicked node current.
 */
#include "net/ui/UsersPanel.h"

#include "app/ui/ImageItemDelegate.h"
#include "app/ui/ImageList.h"
#include "app/ui/KeyMarks.h"
#include "net/core/UsersTree.h"
#include "net/ui/UsersView.h"

#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

UsersPanel::UsersPanel(UsersTree &users, const Settings &settings, SecureChannel &secure, const ImageList &images,
                       QWidget *parent)
    : QWidget(parent)
    , m_users(users)
    , m_secure(secure)
    , m_tree(new UsersView(users, settings, secure, this))
    , m_st33(new QLabel(this))
    , m_menu(new QMenu(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *pages = new QTabWidget(this);
    auto *page = new QWidget(pages);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    m_tree->setObjectName(QStringLiteral("users_tv"));
    m_tree->setModel(&users.model());
    m_tree->setItemDelegate(new ImageItemDelegate(images, RecordTree::ImageRole, m_tree, RecordTree::SelectedImageRole));
    showKeyMarks(*m_tree, secure, RecordTree::IdentifierRole);
    m_tree->setHeaderHidden(true);
    m_tree->setIndentation(19);
    m_tree->setRootIsDecorated(false);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_st33->setObjectName(QStringLiteral("st33"));
    m_st33->setFrameShape(QFrame::StyledPanel);
    m_st33->setTextFormat(Qt::PlainText);
    // The count follows the tree itself: users come and go between sweeps.
    const auto recount = [this] {
        if (m_users.online()->children.empty() && m_users.favourites()->children.empty())
            return; // before Start nothing is counted yet
        m_st33->setText(m_users.statusText());
    };
    RecordTree *tree = &users.model();
    // The label is the context object, so these connections end with it even if the tree's model
    // lives longer.
    connect(tree, &QAbstractItemModel::rowsInserted, m_st33, recount);
    connect(tree, &QAbstractItemModel::rowsRemoved, m_st33, recount);
    connect(tree, &QAbstractItemModel::rowsMoved, m_st33, recount);
    connect(tree, &QAbstractItemModel::modelReset, m_st33, recount);
    pageLayout->addWidget(m_tree);
    pageLayout->addWidget(m_st33);
    pages->addTab(page, tr("Users List"));
    pages->tabBar()->setAccessibleName(tr("Users List"));
    m_tree->setAccessibleName(tr("Users List"));
    layout->addWidget(pages);
    setMinimumWidth(180);

    m_menu->setObjectName(QStringLiteral("pp_users"));
    const UsersMenu::States designed = UsersMenu::designed();
    for (int i = 0; i < UsersMenu::ItemCount; ++i) {
        // The two separators stand where they were designed, never hidden.
        if (i == UsersMenu::Entr || i == UsersMenu::addtofav)
            m_menu->addSeparator();
        // Actions must be added in enum order, because pp_usersPopup later matches them to the
        // states by counting.
        QAction *action = m_menu->addAction(images.icon(designed[size_t(i)].image), designed[size_t(i)].caption);
        const auto item = UsersMenu::Item(i);
        connect(action, &QAction::triggered, this, [this, item] {
            // The node is looked up when the action fires, not when the menu is built, and nothing
            // is emitted if there is none. The receiver gets an id instead of a pointer into the
            // tree.
            if (const RecordTree::Node *node = m_users.model().nodeAt(m_tree->currentIndex()))
                Q_EMIT commandRequested(item, node->id);
        });
    }

    RecordTree &model = users.model();
    connect(&model, &RecordTree::expansionChanged, m_tree, [this](const QModelIndex &i, bool expanded) {
        m_tree->setExpanded(i, expanded);
    });
    // "Home" stays open: the whole tree hangs under it.
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex &i) {
        if (!i.parent().isValid())
            m_tree->expand(i);
    });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The position is relative to the viewport, not to the view's frame, so the viewport must
        // do the mapping. popup returns at once, and the choice arrives later through triggered.
        if (QMenu *menu = pp_usersPopup(pos))
            menu->popup(m_tree->viewport()->mapToGlobal(pos));
    });
    connect(m_tree, &QTreeView::doubleClicked, this, [this](const QModelIndex &i) {
        // This fires for any node, groups included, so the receiver has to tell users from the
        // rest.
        if (const RecordTree::Node *node = m_users.model().nodeAt(i))
            Q_EMIT userActivated(node->id);
    });
    // UsersTree marked "Home" as expanded in its constructor, before this view was connected to
    // expansionChanged, so it is opened here explicitly.
    m_tree->expand(model.indexOf(users.home()));
}

QMenu *UsersPanel::pp_usersPopup(const QPoint &pos)
{
    const QModelIndex index = m_tree->indexAt(pos);
    // Empty space below the last row has no node and therefore no menu.
    if (!index.isValid())
        return nullptr;
    // The triggered handlers read the current index, so without this step a command could go to
    // the node that was selected before.
    m_tree->setCurrentIndex(index);
    const UsersMenu::States states = UsersMenu::pp_usersPopup(m_users, m_users.model().nodeAt(index), &m_secure);
    int i = 0;
    for (QAction *action : m_menu->actions()) {
        // Separators are in the list of actions but have no state, so i advances only for real
        // items. The action at position 8 is Entr and takes state 7, because the first separator
        // stands at position 7.
        if (action->isSeparator())
            continue;
        const UsersMenu::ItemState &state = states[size_t(i)];
        action->setVisible(state.visible);
        action->setEnabled(state.enabled);
        action->setText(state.caption);
        ++i;
    }
    // The same menu object is returned each time and stays owned by the panel; the next call
    // overwrites its texts and flags.
    return m_menu;
}
