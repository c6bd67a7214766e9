#include "net/ui/UsersPanel.h"

#include "app/ui/ImageItemDelegate.h"
#include "net/core/UsersTree.h"

#include <QLabel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

UsersPanel::UsersPanel(UsersTree &users, const ImageList &images, QWidget *parent)
    : QWidget(parent)
    , m_users(users)
    , m_tree(new QTreeView(this))
    , m_st33(new QLabel(this))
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
    m_tree->setItemDelegate(new ImageItemDelegate(images, RecordTree::ImageRole, m_tree));
    m_tree->setHeaderHidden(true);
    m_tree->setIndentation(19);
    m_tree->setRootIsDecorated(false);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setDragEnabled(true);
    m_tree->setMouseTracking(true);
    m_st33->setObjectName(QStringLiteral("st33"));
    m_st33->setFrameShape(QFrame::StyledPanel);
    m_st33->setTextFormat(Qt::PlainText);
    pageLayout->addWidget(m_tree);
    pageLayout->addWidget(m_st33);
    pages->addTab(page, QStringLiteral("Users List"));
    layout->addWidget(pages);
    setMinimumWidth(180);

    RecordTree &model = users.model();
    connect(&model, &RecordTree::expansionChanged, m_tree, [this](const QModelIndex &i, bool expanded) {
        m_tree->setExpanded(i, expanded);
    });
    // "Home" stays open: the whole tree hangs under it.
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex &i) {
        if (!i.parent().isValid())
            m_tree->expand(i);
    });
    m_tree->expand(model.indexOf(users.home()));
}
