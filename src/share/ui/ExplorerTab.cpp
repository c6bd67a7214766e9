#include "share/ui/ExplorerTab.h"

#include "app/ui/ImageItemDelegate.h"
#include "app/ui/ReportView.h"
#include "net/core/RecordTree.h"
#include "share/core/Explorer.h"

#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>

ExplorerTab::ExplorerTab(Explorer &explorer, const ImageList &images, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    RecordTree &tree = explorer.tree();
    auto *tv = new QTreeView(split);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setModel(&tree);
    tv->setItemDelegate(new ImageItemDelegate(images, RecordTree::ImageRole, tv));
    tv->setHeaderHidden(true);
    tv->setRootIsDecorated(false);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(&tree, &RecordTree::expansionChanged, tv,
            [tv](const QModelIndex &i, bool expanded) { tv->setExpanded(i, expanded); });
    if (!tree.topNodes().empty())
        tv->expand(tree.indexOf(tree.topNodes().front().get()));
    auto *lv = new ReportView(explorer.list(), images, {-1, 90}, split);
    lv->setObjectName(QStringLiteral("lv"));
    split->addWidget(tv);
    split->addWidget(lv);
    split->setStretchFactor(1, 1);
    split->setSizes({170, 400});
    layout->addWidget(split, 1);
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("stxp"));
    status->setSizeGripEnabled(false);
    auto *text = new QLabel(QStringLiteral(" eXplorer."), status);
    status->addWidget(text, 1);
    layout->addWidget(status);
}
