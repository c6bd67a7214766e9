#include "app/ui/ReportView.h"

#include <QHeaderView>
#include <QStandardItemModel>

ReportView::ReportView(const QList<Column> &columns, QWidget *parent)
    : QTreeView(parent)
{
    // Until a subsystem gives the list its model, the header stands alone.
    auto *model = new QStandardItemModel(0, int(columns.size()), this);
    for (int i = 0; i < columns.size(); ++i) {
        model->setHeaderData(i, Qt::Horizontal, columns[i].caption);
        model->setHeaderData(i, Qt::Horizontal, QVariant::fromValue(int(columns[i].alignment | Qt::AlignVCenter)),
                             Qt::TextAlignmentRole);
    }
    setModel(model);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(true);
    header()->setStretchLastSection(false);
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].width < 0) {
            header()->setSectionResizeMode(i, QHeaderView::Stretch);
            header()->setMinimumSectionSize(0);
        } else {
            setColumnWidth(i, columns[i].width);
        }
    }
}
