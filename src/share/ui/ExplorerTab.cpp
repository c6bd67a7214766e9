#include "share/ui/ExplorerTab.h"

#include "app/ui/ImageItemDelegate.h"
#include "app/ui/ImageList.h"
#include "app/ui/ReportView.h"
#include "net/core/RecordTree.h"
#include "share/core/Explorer.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int NameColumnMinWidth = 160;
constexpr int SizeColumnWidth = 90;

} // namespace

ExplorerTab::ExplorerTab(Explorer &explorer, const ImageList &images, QWidget *parent)
    : QWidget(parent)
    , m_explorer(explorer)
    , m_images(images)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    layout->setSpacing(2);
    auto *split = new QSplitter(Qt::Horizontal, this);
    RecordTree &tree = explorer.tree();

    // Before the view takes the model: these must run ahead of the view's own
    // handling, which moves the current node away from removed rows.
    connect(&tree, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_following = true; });
    connect(&tree, &QAbstractItemModel::rowsRemoved, this, &ExplorerTab::followSelection);

    m_tv = new QTreeView(split);
    m_tv->setObjectName(QStringLiteral("tv"));
    m_tv->setAccessibleName(tr("Folders"));
    m_tv->setModel(&tree);
    m_tv->setItemDelegate(new ImageItemDelegate(images, RecordTree::ImageRole, m_tv, RecordTree::SelectedImageRole));
    m_tv->setHeaderHidden(true);
    m_tv->setRootIsDecorated(false);
    m_tv->setUniformRowHeights(true);
    m_tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tv->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tv->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tv->setAcceptDrops(true);
    m_tv->viewport()->setAcceptDrops(true);
    m_tv->viewport()->installEventFilter(this);
    m_tv->setMinimumWidth(120);
    connect(&tree, &RecordTree::expansionChanged, m_tv,
            [this](const QModelIndex &i, bool expanded) { m_tv->setExpanded(i, expanded); });
    // "eXplorer" holds every user folder: it stays open.
    connect(m_tv, &QTreeView::collapsed, this, [this](const QModelIndex &i) {
        if (m_explorer.tree().nodeAt(i) == m_explorer.top())
            m_tv->expand(i);
    });
    m_tv->expand(tree.indexOf(explorer.top()));
    connect(m_tv->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (!m_following)
            m_explorer.tvChange(m_explorer.tree().nodeAt(current));
    });
    connect(&explorer, &Explorer::selectionRequested, this, &ExplorerTab::followSelection);

    m_lv = new ReportView(explorer.list(), images, {-NameColumnMinWidth, SizeColumnWidth}, split);
    m_lv->setObjectName(QStringLiteral("lv"));
    m_lv->setAccessibleName(tr("Files"));
    m_lv->setContextMenuPolicy(Qt::CustomContextMenu);
    m_lv->setMinimumWidth(NameColumnMinWidth + SizeColumnWidth + 2 * m_lv->frameWidth()
                          + m_lv->verticalScrollBar()->sizeHint().width());
    connect(m_lv, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        m_explorer.activateRow(i.data(ReportModel::RowIdRole).toULongLong());
    });

    split->addWidget(m_tv);
    split->addWidget(m_lv);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setCollapsible(0, false);
    split->setCollapsible(1, false);
    split->setSizes({180, 420});
    layout->addWidget(split, 1);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("stxp"));
    status->setSizeGripEnabled(false);
    m_stxp = new QLabel(status);
    m_stxp->setTextFormat(Qt::PlainText); // nicknames and paths come from peers
    // A long folder path must not make the window wider.
    m_stxp->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_stxp->setText(explorer.statusText().isEmpty() ? tr(" eXplorer.") : explorer.statusText());
    status->addWidget(m_stxp, 1);
    layout->addWidget(status);
    connect(&explorer, &Explorer::statusTextChanged, m_stxp, &QLabel::setText);

    m_treeMenu = new QMenu(this);
    m_treeMenu->setObjectName(QStringLiteral("pp_tv"));
    m_update = m_treeMenu->addAction(tr("Update"), this,
                                     [this] { m_explorer.update1Click(m_explorer.selected()); });
    m_delete = m_treeMenu->addAction(tr("Delete"), this,
                                     [this] { m_explorer.remove1Click(m_explorer.selected()); });
    m_treeMenu->addSeparator();
    m_downloadFolder = m_treeMenu->addAction(tr("Download folder"), this,
                                             [this] { m_explorer.downloadFolderClick(m_explorer.selected()); });
    m_downloadFolder->setObjectName(QStringLiteral("dl_folder"));
    connect(m_tv, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // A right click selects the node under it first.
        const QModelIndex at = m_tv->indexAt(pos);
        if (at.isValid())
            m_tv->setCurrentIndex(at);
        pp_tvPopup();
        m_treeMenu->popup(m_tv->viewport()->mapToGlobal(pos));
    });

    m_listMenu = new QMenu(this);
    m_listMenu->setObjectName(QStringLiteral("pp_xp_list_v"));
    m_dlxp = m_listMenu->addAction(tr("Download/eXplore/run"), this, [this] {
        const QList<quint64> rows = selectedRowIds();
        if (rows.size() == 1)
            m_explorer.activateRow(rows.constFirst());
    });
    m_dlxp->setObjectName(QStringLiteral("dl_xp"));
    m_downloadRowFolder = m_listMenu->addAction(tr("Download folder"), this, [this] {
        const QList<quint64> rows = selectedRowIds();
        if (rows.size() == 1)
            m_explorer.downloadFolderRow(rows.constFirst());
    });
    m_downloadRowFolder->setObjectName(QStringLiteral("dl_xp_folder"));
    connect(m_lv, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        pp_xp_list_vPopup();
        m_listMenu->popup(m_lv->viewport()->mapToGlobal(pos));
    });

    connect(&explorer, &Explorer::bringToFrontRequested, this, [this] {
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (auto *tabs = qobject_cast<QTabWidget *>(w); tabs && tabs->indexOf(this) >= 0) {
                tabs->setCurrentWidget(this);
                return;
            }
        }
    });
    followSelection();
}

void ExplorerTab::followSelection()
{
    m_following = true;
    const RecordTree &tree = m_explorer.tree();
    if (const RecordTree::Node *node = m_explorer.selected()) {
        const QModelIndex at = tree.indexOf(node);
        m_tv->setCurrentIndex(at);
        m_tv->scrollTo(at); // opens its parents, as a selected folder is shown
    } else {
        m_tv->selectionModel()->clear();
    }
    m_following = false;
}

QList<quint64> ExplorerTab::selectedRowIds() const
{
    QList<quint64> ids;
    for (const QModelIndex &i : m_lv->selectionModel()->selectedRows())
        ids << i.data(ReportModel::RowIdRole).toULongLong();
    return ids;
}

void ExplorerTab::pp_tvPopup()
{
    const Explorer::TreeMenu menu = m_explorer.treeMenuState(m_explorer.selected());
    m_update->setEnabled(menu.updateEnabled);
    m_delete->setEnabled(menu.deleteEnabled);
    m_downloadFolder->setEnabled(menu.downloadFolderEnabled);
    if (menu.deleteEnabled)
        m_delete->setText(menu.deleteCaption);
}

void ExplorerTab::pp_xp_list_vPopup()
{
    const Explorer::ListCommand command = m_explorer.listMenuState(selectedRowIds());
    m_dlxp->setEnabled(command.enabled);
    m_dlxp->setText(command.caption);
    m_dlxp->setIcon(command.image >= 0 ? m_images.icon(command.image) : QIcon());
    m_downloadRowFolder->setVisible(m_explorer.isFolderRow(selectedRowIds()));
}

quint64 ExplorerTab::draggedUser(const QObject *source, const QMimeData *data) const
{
    const auto *users = qobject_cast<const QAbstractItemView *>(source);
    if (!users || users->objectName() != QLatin1String("users_tv"))
        return 0;
    // The dragged node travels with the drag; without it, the tree's selection.
    const QString format = QString::fromLatin1(RecordTree::NodeMimeType);
    if (data && data->hasFormat(format))
        return data->data(format).toULongLong();
    return users->currentIndex().data(RecordTree::NodeIdRole).toULongLong();
}

bool ExplorerTab::acceptsDrag(const QObject *source, const QMimeData *data) const
{
    return m_explorer.acceptsDroppedUser(m_explorer.userNode(draggedUser(source, data)));
}

bool ExplorerTab::tvDragDrop(const QObject *source, const QMimeData *data)
{
    RecordTree::Node *user = m_explorer.userNode(draggedUser(source, data));
    if (!m_explorer.acceptsDroppedUser(user))
        return false;
    m_explorer.exploreDroppedUser(user);
    return true;
}

bool ExplorerTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_tv->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Anything but a user from the users tree gets the no-drop cursor.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (acceptsDrag(drag->source(), drag->mimeData()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (tvDragDrop(drop->source(), drop->mimeData()))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}
